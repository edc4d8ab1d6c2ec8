#include "isochrone/separate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>

namespace velkora {

namespace {

// The bounds of a ring's vertices, for a shortcut that gives the crossing
// count's own answer: a point south, north or east of every vertex is
// outside (no edge spans its latitude, or every edge lies west of it).
struct Bounds {
  double min_x = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
  bool usable = false;  // a vertex and no NaN
};

Bounds bounds_of(std::span<const Point> ring) {
  Bounds b;
  if (ring.size() < 2) return b;
  b.usable = true;
  for (size_t k = 0; k + 1 < ring.size(); ++k) {
    const Point& v = ring[k];
    if (std::isnan(v.x) || std::isnan(v.y)) b.usable = false;
    b.min_x = std::min(b.min_x, v.x);
    b.max_x = std::max(b.max_x, v.x);
    b.min_y = std::min(b.min_y, v.y);
    b.max_y = std::max(b.max_y, v.y);
  }
  return b;
}

bool surely_outside(Point p, const Bounds& b) {
  return b.usable && (p.y < b.min_y || p.y > b.max_y || p.x > b.max_x);
}

RingInRing ring_in_ring_with(std::span<const Point> a, std::span<const Point> b, const Bounds& bb) {
  for (size_t k = 0; k + 1 < a.size(); ++k) {
    if (surely_outside(a[k], bb)) return RingInRing::Outside;
    switch (point_in_ring(a[k], b)) {
      case PointInRing::Inside: return RingInRing::Inside;
      case PointInRing::Outside: return RingInRing::Outside;
      case PointInRing::Boundary: break;
    }
  }
  return RingInRing::Undetermined;
}

bool valid_ring(const Ring& r) {
  if (r.size() < 4) return false;
  for (const Point& q : r)
    if (q.x != r[0].x || q.y != r[0].y) return true;
  return false;
}

}  // namespace

PointInRing point_in_ring(Point p, std::span<const Point> ring) {
  const size_t nv = ring.empty() ? 0 : ring.size() - 1;  // vertices v(0) .. v(m - 2)
  auto nx = [nv](size_t k) { return k + 1 == nv ? 0 : k + 1; };
  size_t s = 0;
  while (s < nv && ring[s].y == p.y) ++s;
  if (s == nv) {  // every vertex on p's latitude
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (size_t k = 0; k < nv; ++k)
      if (!std::isnan(ring[k].x)) {
        lo = std::min(lo, ring[k].x);
        hi = std::max(hi, ring[k].x);
      }
    return p.x < lo || p.x > hi ? PointInRing::Outside : PointInRing::Boundary;
  }
  // The boundary tests of an edge: on the boundary when p lies on it.
  auto on_edge = [&p](const Point& a, const Point& b, bool& crosses) {
    crosses = false;
    if (p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y)) return false;
    if (p.x > a.x && p.x > b.x) return false;
    if (a.y == b.y) {
      if (a.x <= p.x || b.x <= p.x) return true;
      crosses = true;
      return false;
    }
    const double xi = (b.x - a.x) * ((p.y - a.y) / (b.y - a.y)) + a.x;
    if (p.x > xi) return false;
    if (xi == p.x) return true;
    crosses = true;
    return false;
  };
  unsigned count = 0;
  size_t k = s;
  do {
    const Point& a = ring[k];
    const Point& b = ring[nx(k)];
    bool crosses;
    if (on_edge(a, b, crosses)) return PointInRing::Boundary;
    if (!crosses) {
      k = nx(k);
      continue;
    }
    if (b.y != p.y) {
      ++count;
      k = nx(k);
      continue;
    }
    // The edge ends on p's latitude: follow the boundary along it to the
    // edge that leaves it.
    size_t j = nx(k);
    for (;;) {
      const Point& c = ring[j];
      const Point& d = ring[nx(j)];
      bool unused;
      if (on_edge(c, d, unused)) return PointInRing::Boundary;
      if (d.y == b.y) {
        j = nx(j);
        continue;
      }
      if (!((a.y > p.y && d.y > p.y) || (a.y <= p.y && d.y < p.y))) ++count;
      k = nx(j);
      break;
    }
  } while (k != s);
  return count % 2 == 1 ? PointInRing::Inside : PointInRing::Outside;
}

RingInRing ring_in_ring(std::span<const Point> a, std::span<const Point> b) {
  return ring_in_ring_with(a, b, bounds_of(b));
}

Result<std::vector<Polygon>, CoreError> separate_rings(std::vector<Ring> rings) {
  const size_t n = rings.size();
  std::vector<Bounds> bounds(n);
  for (size_t i = 0; i < n; ++i) bounds[i] = bounds_of(rings[i]);
  // contains[i]: the rings that contain ring i, ascending; inside[j]: the
  // rings that ring j contains, ascending. Every ordered pair of rings is
  // decided, but a ring whose bounds do not hold the other's first point is
  // surely outside without a test: a sweep over the first points by latitude
  // keeps the rings whose latitudes span the current one. Which pair is found
  // undetermined first does not matter, since any one refuses the whole set.
  std::vector<std::vector<uint32_t>> contains(n), inside(n);
  bool undetermined = false;
  auto decide = [&](size_t i, size_t j) {
    const RingInRing r = ring_in_ring_with(rings[i], rings[j], bounds[j]);
    if (r == RingInRing::Undetermined) undetermined = true;
    if (r == RingInRing::Inside) {
      contains[i].push_back(static_cast<uint32_t>(j));
      inside[j].push_back(static_cast<uint32_t>(i));
    }
  };
  std::vector<uint32_t> unbounded, by_min_y, queries;
  for (size_t j = 0; j < n; ++j) (bounds[j].usable ? by_min_y : unbounded).push_back(static_cast<uint32_t>(j));
  for (size_t i = 0; i < n; ++i) {
    const Ring& a = rings[i];
    if (a.size() >= 2 && !std::isnan(a[0].x) && !std::isnan(a[0].y)) {
      queries.push_back(static_cast<uint32_t>(i));
    } else {  // no first point to sweep with: every pair is tested
      for (size_t j = 0; j < n && !undetermined; ++j)
        if (j != i) decide(i, j);
    }
  }
  auto first_y = [&](uint32_t i) { return rings[i][0].y; };
  std::sort(by_min_y.begin(), by_min_y.end(),
            [&](uint32_t a, uint32_t b) { return bounds[a].min_y < bounds[b].min_y; });
  std::sort(queries.begin(), queries.end(), [&](uint32_t a, uint32_t b) { return first_y(a) < first_y(b); });
  std::vector<uint32_t> active;
  size_t next_ring = 0;
  for (const uint32_t i : queries) {
    if (undetermined) break;
    const Point a0 = rings[i][0];
    while (next_ring < by_min_y.size() && bounds[by_min_y[next_ring]].min_y <= a0.y)
      active.push_back(by_min_y[next_ring++]);
    for (size_t k = 0; k < active.size();) {
      const uint32_t j = active[k];
      if (bounds[j].max_y < a0.y) {  // south of this and every later first point
        active[k] = active.back();
        active.pop_back();
        continue;
      }
      ++k;
      if (j != i && !surely_outside(a0, bounds[j])) decide(i, j);
    }
    for (const uint32_t j : unbounded)
      if (j != i) decide(i, j);
  }
  if (undetermined)
    return err(CoreError::message("Found polygons without undefined interior/exterior relationship."));
  for (auto& list : contains) std::sort(list.begin(), list.end());
  for (auto& list : inside) std::sort(list.begin(), list.end());
  std::vector<char> pending(n, 1);
  std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<>> outer;
  for (size_t i = 0; i < n; ++i)
    if (contains[i].empty()) outer.push(static_cast<uint32_t>(i));
  auto drop = [&](uint32_t x) {
    for (uint32_t i : inside[x]) {
      auto& list = contains[i];
      list.erase(std::find(list.begin(), list.end(), x));
      if (list.empty() && pending[i]) outer.push(i);
    }
  };
  std::vector<Polygon> polygons;
  std::vector<uint32_t> holes;
  while (!outer.empty()) {
    const uint32_t r = outer.top();
    outer.pop();
    if (!pending[r]) continue;
    pending[r] = 0;
    holes.clear();
    for (uint32_t h : inside[r])
      if (pending[h] && contains[h].size() == 1) {
        pending[h] = 0;
        holes.push_back(h);
      }
    drop(r);
    for (uint32_t h : holes) drop(h);
    if (!valid_ring(rings[r])) continue;
    Polygon polygon;
    polygon.push_back(std::move(rings[r]));
    for (uint32_t h : holes) {
      if (!valid_ring(rings[h])) continue;
      std::reverse(rings[h].begin(), rings[h].end());
      polygon.push_back(std::move(rings[h]));
    }
    polygons.push_back(std::move(polygon));
  }
  return polygons;
}

}  // namespace velkora
