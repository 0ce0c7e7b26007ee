#!/usr/bin/python3
"""A real SMTP server for the tests, on aiosmtpd.

Listens on 127.0.0.1 (port 0 picks a free one), prints "PORT <n>" on standard
output once it accepts connections, and stores every message it accepts in
the output directory as <n>.eml (the bytes received) and <n>.rcpt (its
recipients, one a line). With --maildir it also delivers each
message into that Maildir, with Return-Path and Delivered-To lines in front as
a mail delivery agent writes them.
Modes: plain, starttls (STARTTLS required) and smtps (TLS from the start).
With --user and --password, AUTH is required. Runs until killed.
"""
import argparse
import asyncio
import glob
import logging
import mailbox
import os
import ssl
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Store:
    def __init__(self, directory, maildir=None):
        self.directory = directory
        self.maildir = mailbox.Maildir(maildir, create=True) if maildir else None
        # A server started again on the same directory numbers on after the
        # messages already there instead of overwriting them.
        self.count = len(glob.glob(os.path.join(directory, "*.eml"))) if directory else 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        if self.maildir is not None:
            trace = "Return-Path: <%s>\r\n" % envelope.mail_from
            trace += "".join("Delivered-To: %s\r\n" % rcpt for rcpt in envelope.rcpt_tos)
            self.maildir.add(trace.encode() + envelope.original_content)
        if self.directory is None:
            return "250 OK"
        base = os.path.join(self.directory, "%d" % self.count)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".rcpt", "w") as f:
            f.writelines("%s\n" % rcpt for rcpt in envelope.rcpt_tos)
        # The .eml appears last and whole, so a reader never sees half a message.
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 OK"


async def main(args):
    handler = Store(args.dir, args.maildir)
    options = {"hostname": "alertmod-test"}
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    if args.mode != "plain":
        context.load_cert_chain(args.cert, args.key)
    if args.mode == "starttls":
        options.update(tls_context=context, require_starttls=True)
    if args.user is not None:
        # The tests require AUTH over plain connections on purpose.
        def check(server, session, envelope, mechanism, data):
            valid = isinstance(data, LoginPassword) and data.login == args.user.encode() \
                and data.password == args.password.encode()
            return AuthResult(success=valid, auth_data=data, handled=False)
        options.update(authenticator=check, auth_required=True, auth_require_tls=False)
    server = await asyncio.get_running_loop().create_server(
        lambda: SMTP(handler, **options), "127.0.0.1", args.port, reuse_address=True,
        ssl=context if args.mode == "smtps" else None)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    warnings.filterwarnings("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    parser = argparse.ArgumentParser()
    for option in ["--dir", "--maildir", "--cert", "--key", "--user", "--password"]:
        parser.add_argument(option)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--mode", choices=["plain", "starttls", "smtps"], default="plain")
    asyncio.run(main(parser.parse_args()))
