#!/usr/bin/python3
"""Splits a received message into its parts for the tests.

Usage: mail_parts.py MESSAGE OUTDIR
Makes OUTDIR when needed, writes the text part to OUTDIR/body.txt and every attachment to
OUTDIR/<its file name>, and prints "subject <text>" and one
"attachment <file name> <content type> <bytes>" line per attachment.
"""
import email
import os
import sys


def main(message_path, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    with open(message_path, "rb") as f:
        message = email.message_from_binary_file(f)  # the package's default policy, compat32
    print("subject %s" % message.get("Subject", ""))
    body = b""
    for part in (part for part in message.walk() if not part.is_multipart()):
        name = part.get_filename()
        payload = part.get_payload(decode=True) or b""
        if name is None:
            body += payload
            continue
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(payload)
        print("attachment %s %s %d" % (name, part.get_content_type(), len(payload)))
    with open(os.path.join(out_dir, "body.txt"), "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
