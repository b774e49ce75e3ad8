#!/usr/bin/python3
"""A small CardDAV server that misbehaves in one chosen way, for the sync's table of quirky and
hostile servers. It listens on HOST (a loopback address only) and logs every request, with the
Authorization and preconditions it carried, to LOG. Every mode but the Digest ones and "other"
wants HTTP Basic as anna/secret, and asks for it with a challenge. Writes honour If-Match and
If-None-Match. /rN/ is redirected to /r(N-1)/, and /r1/ to the address book.

quirkserver.py HOST PORT MODE LOG [[OTHER_HOST:]OTHER_PORT]

OTHER_HOST:OTHER_PORT stands for another server (127.0.0.2 unless named). Modes (the address
book is /book/ unless said otherwise):
  plain         a well-behaved server without sync tokens
  other         the other host: answers anything, and only logs it
  encoded       sync-collection lists hrefs as written ("a b+c.vcf"), multiget answers them encoded
  unfetchable   lists a card that multiget never returns
  otherhost     lists a card as //OTHER_HOST:OTHER_PORT/book/a.vcf
  outside       lists a card as ../other/a.vcf
  sibling       lists a card as /book-work/b.vcf, in the collection beside /book/
  rawhrefs      sync-collection writes the names "q?x.vcf", "h#x.vcf", "50%.vcf" and "p%25x.vcf"
                as they are (a '%' too), multiget answers them encoded
  principal     the root names a principal on http://OTHER_HOST:OTHER_PORT/
  homeother     the principal names its address-book home on http://OTHER_HOST:OTHER_PORT/
  upgrade       every request is redirected to https on the same host and port
  relative      /old/ is redirected with a relative Location to /book/
  redirectother every request is redirected to http://OTHER_HOST:OTHER_PORT/book/
  typeunder404  /book/ names its address-book type in a propstat of status 404
  deepxml       the display name holds 60,000 nested elements
  slow          every answer comes one byte a second
  bigcard       a card of 5 MB
  bigandsmall   a card of 5 MB beside an ordinary one
  hugeandsmall  a card of 65 MB beside an ordinary one: a multiget of both is too long to read
  hugelisting   a listing of 65 MB
  wellknown     the root refuses PROPFIND (405); /.well-known/carddav leads to /home/anna/book/
  digest        every request needs HTTP Digest (RFC 7616, MD5, qop=auth) as anna/secret
  digestwrong   the same, but the server knows another password for anna
  noetag        PUT answers carry no ETag
  absolute      every href is an absolute URL
  noetaglisting listings carry no ETags; the second listing finds the card changed elsewhere
  deleterace    another device changes a card just before a DELETE of it arrives
  forgetful     offers sync-collection and answers every PUT 201, but keeps nothing it is sent
"""
import base64
import hashlib
import http.server
import re
import sys
import time
import urllib.parse

HOST, PORT, MODE, LOG = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
OTHER_HOST, _, OTHER = sys.argv[5].rpartition(':') if len(sys.argv) > 5 else ('', '', '')
OTHER_HOST, OTHER = OTHER_HOST or '127.0.0.2', int(OTHER or 0)
ELSEWHERE = 'http://%s:%d' % (OTHER_HOST, OTHER)
BOOK = '/home/anna/book/' if MODE == 'wellknown' else '/book/'
REALM, NONCE = 'tollimer-test', 'b1e5a7c0d2f4'


def card(uid, last, first, extra=''):
    return ('BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%s\r\nFN:%s %s\r\nN:%s;%s;;;\r\n%sEND:VCARD\r\n'
            % (uid, first, last, last, first, extra)).encode()


cards = {}  # name inside BOOK -> [text, etag]
if MODE == 'encoded':
    cards['a b+c\u00e9.vcf'] = [card('abc', 'Hopper', 'Grace'), '"1"']
elif MODE == 'unfetchable':
    cards['x.vcf'] = [card('x', 'Hopper', 'Grace'), '"1"']
elif MODE in ('otherhost', 'outside'):
    cards['a.vcf'] = [card('a', 'Lovelace', 'Ada'), '"1"']
elif MODE == 'bigcard':
    cards['a.vcf'] = [card('a', 'Hopper', 'Grace', 'PHOTO;ENCODING=b;TYPE=PNG:' + 'Q' * (5 << 20) + '\r\n'), '"1"']
elif MODE == 'rawhrefs':
    cards['q?x.vcf'] = [card('q', 'Query', 'Quinn'), '"1"']
    cards['h#x.vcf'] = [card('h', 'Hash', 'Harriet'), '"1"']
    cards['50%.vcf'] = [card('p', 'Percent', 'Pia'), '"1"']
    cards['p%25x.vcf'] = [card('e', 'Escape', 'Eve'), '"1"']
elif MODE in ('bigandsmall', 'hugeandsmall'):
    size = (5 << 20) if MODE == 'bigandsmall' else (65 << 20)
    cards['big.vcf'] = [card('big', 'Large', 'Lena', 'PHOTO;ENCODING=b;TYPE=PNG:' + 'Q' * size + '\r\n'), '"1"']
    cards['a.vcf'] = [card('a', 'Hopper', 'Grace', 'EMAIL:grace@example.org\r\n'), '"1"']
else:
    cards['a.vcf'] = [card('a', 'Hopper', 'Grace', 'EMAIL:grace@example.org\r\n'), '"1"']
counter = [1]
listings = [0]


def log(line):
    with open(LOG, 'a') as f:
        f.write(line + '\n')


def href(name):
    path = BOOK + name
    if MODE in ('encoded', 'rawhrefs'):
        return path  # as some sync-collection reports write it: not encoded at all
    quoted = urllib.parse.quote(path)
    if MODE == 'otherhost' and name == 'a.vcf':
        return '//%s:%d%s' % (OTHER_HOST, OTHER, quoted)
    if MODE == 'outside' and name == 'a.vcf':
        return '../other/a.vcf'
    if MODE == 'absolute':
        return 'http://127.0.0.1:%d%s' % (PORT, quoted)
    return quoted


def multistatus(responses, token=None):
    body = '<?xml version="1.0" encoding="utf-8"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">'
    body += ''.join(responses)
    if token:
        body += '<d:sync-token>%s</d:sync-token>' % token
    return (body + '</d:multistatus>').encode()


def response(ref, props, status='HTTP/1.1 200 OK'):
    return '<d:response><d:href>%s</d:href><d:propstat><d:prop>%s</d:prop><d:status>%s</d:status></d:propstat></d:response>' % (
        ref, props, status)


def escaped(data):
    return data.decode().replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def send(self, status, body=b'', headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if MODE == 'slow':
            self.send_header('Content-Length', str(len(body) + 30))
            self.end_headers()
            for _ in range(30):
                self.wfile.write(b' ')
                self.wfile.flush()
                time.sleep(1)
            self.wfile.write(body)
            return
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def digest_ok(self):
        value = self.headers.get('Authorization') or ''
        if not value.startswith('Digest '):
            return False
        fields = dict(re.findall(r'(\w+)="?([^",]*)"?', value[7:]))
        password = 'another' if MODE == 'digestwrong' else 'secret'
        ha1 = hashlib.md5(('anna:%s:%s' % (REALM, password)).encode()).hexdigest()
        ha2 = hashlib.md5(('%s:%s' % (self.command, fields.get('uri', ''))).encode()).hexdigest()
        expected = hashlib.md5(':'.join([ha1, NONCE, fields.get('nc', ''), fields.get('cnonce', ''), 'auth', ha2]).encode()).hexdigest()
        return fields.get('username') == 'anna' and fields.get('nonce') == NONCE and fields.get('response') == expected

    def handle_any(self):
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length)
        path = urllib.parse.urlsplit(self.path).path
        log('%s %s auth=%s if-match=%s if-none-match=%s body=%s' % (
            self.command, self.path, self.headers.get('Authorization') or '-', self.headers.get('If-Match') or '-',
            self.headers.get('If-None-Match') or '-', body[:4000].decode('utf-8', 'replace').replace('\n', ' ')))
        if MODE == 'other':
            return self.send(201)
        if MODE in ('digest', 'digestwrong') and not self.digest_ok():
            return self.send(401, b'', [('WWW-Authenticate', 'Digest realm="%s", qop="auth", algorithm=MD5, nonce="%s", '
                                         'opaque="0f0f"' % (REALM, NONCE))])
        basic = 'Basic ' + base64.b64encode(b'anna:secret').decode()
        if MODE not in ('digest', 'digestwrong') and self.headers.get('Authorization') != basic:
            return self.send(401, b'', [('WWW-Authenticate', 'Basic realm="%s"' % REALM)])
        hop = re.fullmatch(r'/r(\d+)/', path)
        if hop:
            n = int(hop.group(1))
            return self.send(301, b'', [('Location', '/r%d/' % (n - 1) if n > 1 else BOOK)])
        if MODE == 'upgrade':
            return self.send(301, b'', [('Location', 'https://127.0.0.1:%d/book/' % PORT)])
        if MODE == 'redirectother':
            return self.send(301, b'', [('Location', ELSEWHERE + '/book/')])
        if MODE == 'relative' and path.startswith('/old/'):
            return self.send(301, b'', [('Location', '/book/')])
        if path == '/.well-known/carddav' and MODE == 'wellknown':
            return self.send(301, b'', [('Location', '/dav/')])
        if self.command == 'PROPFIND':
            return self.propfind(path)
        if self.command == 'REPORT':
            return self.report(path, body)
        name = urllib.parse.unquote(path[len(BOOK):]) if path.startswith(BOOK) else None
        if name is None:
            return self.send(404)
        if self.command == 'GET':
            if name not in cards:
                return self.send(404)
            return self.send(200, cards[name][0], [('ETag', cards[name][1]), ('Content-Type', 'text/vcard')])
        if MODE == 'deleterace' and self.command == 'DELETE' and name in cards:
            counter[0] += 1
            cards[name] = [cards[name][0].replace(b'grace@example.org', b'grace@phone.example'), '"%d"' % counter[0]]
        if not self.preconditions_hold(name):
            return self.send(412)
        if self.command == 'PUT' and MODE == 'forgetful':
            counter[0] += 1
            return self.send(201, b'', [('ETag', '"%d"' % counter[0])])
        if self.command == 'PUT':
            counter[0] += 1
            existed = name in cards
            cards[name] = [body, '"%d"' % counter[0]]
            headers = [] if MODE == 'noetag' else [('ETag', cards[name][1])]
            return self.send(204 if existed else 201, b'', headers)
        if self.command == 'DELETE':
            cards.pop(name, None)
            return self.send(204)
        return self.send(405)

    def preconditions_hold(self, name):
        match, none_match = self.headers.get('If-Match'), self.headers.get('If-None-Match')
        if match and (name not in cards or match not in ('*', cards[name][1])):
            return False
        return not (none_match == '*' and name in cards)

    def propfind(self, path):
        principal = '/principals/anna/'
        if path == '/' and MODE == 'wellknown':
            return self.send(405)
        if path == '/' and MODE == 'principal':
            principal = ELSEWHERE + '/principals/anna/'
        if path in ('/', '/dav/'):
            return self.send(207, multistatus([response(path, '<d:current-user-principal><d:href>%s</d:href>'
                                                              '</d:current-user-principal>' % principal)]))
        if path == '/principals/anna/':
            home = '/home/anna/' if MODE == 'wellknown' else '/'
            if MODE == 'homeother':
                home = ELSEWHERE + '/home/anna/'
            return self.send(207, multistatus([response(path, '<c:addressbook-home-set><d:href>%s</d:href>'
                                                              '</c:addressbook-home-set>' % home)]))
        if path == '/home/anna/':
            return self.send(207, multistatus([response(path, '<d:resourcetype><d:collection/></d:resourcetype>'),
                                               response(BOOK, '<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype>')]))
        if path != BOOK:
            return self.send(404)
        name = 'Friends'
        if MODE == 'deepxml':
            name = '<d:x>' * 60000 + 'Friends' + '</d:x>' * 60000
        own = response(BOOK, '<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype><d:displayname>%s</d:displayname>' % name,
                       'HTTP/1.1 404 Not Found' if MODE == 'typeunder404' else 'HTTP/1.1 200 OK')
        if self.headers.get('Depth') == '0':
            return self.send(207, multistatus([own]))
        listings[0] += 1
        if MODE == 'noetaglisting' and listings[0] == 2:
            # Another device changed the card since the first sync.
            for entry in cards.values():
                entry[0] = entry[0].replace(b'grace@example.org', b'grace@phone.example')
        responses = [own]
        for n, (text, etag) in cards.items():
            props = '' if MODE == 'noetaglisting' else '<d:getetag>%s</d:getetag>' % etag
            responses.append(response(href(n), props))
        if MODE == 'sibling':
            responses.append(response('/book-work/b.vcf', '<d:getetag>"1"</d:getetag>'))
        body = multistatus(responses)
        if MODE == 'hugelisting':
            body = body.replace(b'</d:multistatus>', b'<!--' + b'x' * (65 << 20) + b'--></d:multistatus>')
        return self.send(207, body)

    def report(self, path, body):
        if path != BOOK:
            return self.send(404)
        if b'sync-collection' in body:
            if MODE not in ('encoded', 'unfetchable', 'rawhrefs', 'forgetful'):
                return self.send(501)
            if MODE == 'forgetful' and re.search(rb'<[^>]*sync-token>[^<]+<', body):
                return self.send(207, multistatus([], 'token-1'))  # nothing kept, so nothing changed
            responses = [response(href(n), '<d:getetag>%s</d:getetag>' % e) for n, (t, e) in cards.items()]
            return self.send(207, multistatus(responses, 'token-1'))
        responses = []
        for ref in re.findall(rb'<[^>]*href>([^<]*)</[^>]*href>', body):
            wanted = ref.decode().replace('&amp;', '&')
            resolved = urllib.parse.urljoin('http://127.0.0.1:%d%s' % (PORT, BOOK), wanted)
            name = urllib.parse.unquote(urllib.parse.urlsplit(resolved).path)
            name = name[len(BOOK):] if name.startswith(BOOK) else '../' + name
            if MODE == 'outside' and wanted == '../other/a.vcf':
                name = 'a.vcf'
            if MODE == 'otherhost' and '%s:%d' % (OTHER_HOST, OTHER) in wanted:
                name = 'a.vcf'
            if MODE == 'unfetchable' or name not in cards:
                if MODE != 'unfetchable':
                    responses.append('<d:response><d:href>%s</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>' % wanted)
                continue
            written = urllib.parse.quote(BOOK + name, safe='/') if MODE in ('encoded', 'rawhrefs') else wanted
            text, etag = cards[name]
            props = '<d:getetag>%s</d:getetag><c:address-data>%s</c:address-data>' % (
                '' if MODE == 'noetaglisting' else etag, escaped(text))
            responses.append(response(written, props))
        return self.send(207, multistatus(responses))

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = handle_any

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


server = Server((HOST, PORT), Handler)
print('ready', flush=True)
server.serve_forever()
