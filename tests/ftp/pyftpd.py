#!/usr/bin/env python3
"""A loopback FTP server for the tests: pyftpd.py ROOT PORTFILE [USER PASSWORD].

Serves ROOT to anonymous (full rights) and, when given, to USER with
PASSWORD; writes the port it listens on to PORTFILE once it accepts. It listens on
VEK_PYFTPD_HOST (default 127.0.0.1; "::1" for IPv6)."""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, port_file = sys.argv[1], sys.argv[2]
auth = DummyAuthorizer()
auth.add_anonymous(root, perm="elradfmw")
if len(sys.argv) > 4:
    auth.add_user(sys.argv[3], sys.argv[4], root, perm="elradfmw")
logging.basicConfig(level=logging.CRITICAL)


class Handler(FTPHandler):
    authorizer = auth
    passive_ports = None
    # Listings in UTF-8 whatever the locale says.
    encoding = "utf8"


server = FTPServer((os.environ.get("VEK_PYFTPD_HOST", "127.0.0.1"), 0), Handler)
tmp = port_file + ".tmp"
with open(tmp, "w") as f:
    f.write(str(server.address[1]))
os.rename(tmp, port_file)
server.serve_forever()
