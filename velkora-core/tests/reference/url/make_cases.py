#!/usr/bin/env python3
"""Cases of the URL rule of the validation report (read_url_field).

Prints one case per line: the text hex-encoded as UTF-8, a tab, the verdict
the rule gives ("pass" or "fail", worked out by hand from the rule), a tab,
and a note (empty, or why java.net.URL decides otherwise). JavaUrl.java adds
Java 17's verdict as a fourth column; the test checks our reader against the
second column and that every row where Java differs carries a note.
Run: javac -d /tmp JavaUrl.java && python3 make_cases.py | java -cp /tmp JavaUrl > cases.tsv
"""

cases = [
    # text, rule verdict, note when java.net.URL differs
    ("http://a:8080/path", "pass", ""),
    ("HTTP://a/x", "pass", ""),
    ("HtTpS://a/x", "pass", ""),
    ("url:https://example.com/", "pass", ""),
    ("URL:http://a", "pass", ""),
    ("url:url:http://a", "fail", ""),
    ("url: http://a", "fail", ""),
    ("example.com", "fail", ""),
    ("www.example.com/path", "fail", ""),
    ("ftp:/pub/file", "pass", ""),
    ("ftp://ftp.example.com/pub", "pass", ""),
    ("http://a:abc/", "fail", ""),
    ("http://a:-2/", "fail", ""),
    ("http://a:-1/", "pass", ""),
    ("http://a:/", "pass", ""),
    ("http://a:+80/", "pass", ""),
    ("http://a:2147483648/", "fail", ""),
    ("https://a:65536", "pass", ""),
    ("http://[::1]:80/", "pass", ""),
    ("http://[::1]", "pass", ""),
    ("http://[::1]:", "pass", ""),
    ("http://[::1]:x", "fail", ""),
    ("http://[]/", "fail", ""),
    ("http://[::1]x/", "fail", ""),
    ("http://[::g]/", "fail", ""),
    ("http://[::1/", "fail", ""),
    ("http://[1]/", "pass", "java.net.URL wants a valid IPv6 literal between the brackets"),
    ("http://[1:2]/", "pass", "java.net.URL wants a valid IPv6 literal between the brackets"),
    ("http://a@[::1]:80/", "pass", ""),
    ("http://user@host:80", "pass", ""),
    ("http://user:pw@host:80/", "pass", ""),
    ("http://us:er@host/", "pass", ""),
    ("http://a:1:2/", "pass", "java.net.URL takes the port after the first ':' of the host"),
    ("http://a?b:c", "pass", ""),
    ("http://a#x:y", "pass", ""),
    ("http://@", "pass", ""),
    ("http:", "pass", ""),
    ("http:relative/path", "pass", ""),
    ("http//a", "fail", ""),
    ("/http://a", "fail", ""),
    ("1http://a", "fail", ""),
    ("h t://a", "fail", ""),
    (":http", "fail", ""),
    ("svn+ssh://a", "fail", ""),
    ("gopher://a", "fail", ""),
    ("mailto:someone@example.com", "pass", ""),
    ("MAILTO:", "pass", "java.net.URL wants an address after mailto:"),
    ("file:///tmp/x", "pass", ""),
    ("file:/tmp/x", "pass", ""),
    ("jar:file:/x.jar!/a", "pass", ""),
    ("jar:!/", "pass", "java.net.URL wants a URL before the !/ of jar:"),
    ("jar:file:/x.jar", "fail", ""),
    ("jrt:/java.base", "pass", ""),
    ("jmod:/x", "pass", ""),
    ("   ", "fail", ""),
    ("  http://a.b  ", "pass", ""),
    ("\thttp://a\n", "pass", ""),
    ("http://a b/", "pass", ""),
    ("http://\u00e9.com/", "pass", ""),
    ("https://x.org:8080?q=1", "pass", ""),
]

for text, rule, note in cases:
    print(text.encode("utf-8").hex() + "\t" + rule + "\t" + note)
