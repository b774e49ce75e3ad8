#!/usr/bin/python3
"""A server that fails the way real ones do, for the sync's error paths, on 127.0.0.1 only.

brokenserver.py PORT MODE [CERT KEY]
  500      answers every request with 500
  badxml   answers with a multistatus that is not well-formed XML
  tls      answers a well-formed address book over TLS with CERT and KEY (self-signed)
"""
import http.server
import ssl
import sys

PORT, MODE = int(sys.argv[1]), sys.argv[2]

GOOD = (b'<?xml version="1.0"?><multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">'
        b'<response><href>/book/</href><propstat><prop><resourcetype><collection/><C:addressbook/>'
        b'</resourcetype><sync-token>t1</sync-token></prop><status>HTTP/1.1 200 OK</status></propstat>'
        b'</response></multistatus>')
BAD = b'<?xml version="1.0"?><multistatus xmlns="DAV:"><response><href>/book/a.vcf</href><propstat>'


class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        length = int(self.headers.get('Content-Length') or 0)
        self.rfile.read(length)
        if MODE == '500':
            self.send_response(500)
            body = b'Internal Server Error'
        else:
            self.send_response(207)
            body = BAD if MODE == 'badxml' else GOOD
        self.send_header('Content-Type', 'application/xml')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = answer

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(('127.0.0.1', PORT), Handler)
if MODE == 'tls':
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print('ready', flush=True)
server.serve_forever()
