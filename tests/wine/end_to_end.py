#!/usr/bin/python3
"""The Windows module as a whole under Wine: alertmod-host.exe with alertmod.dll
plays a scenario whose motion alarm mails a clip of an H.264 camera through
curl.exe (Schannel) to SMTP servers in plain, STARTTLS and SMTPS modes, each
with a login, and through a hardened Postfix relay. The
messages are read with Python's email package, the clip is played by ffprobe
and decoded by ffmpeg, the password must not be on disk in clear but must come
back from notify.xml for a test notification, every frame buffer must come
back and no curl may be left running.

usage: end_to_end.py HOST_EXE MODULE_DLL CURL_EXE
"""
import email
import email.policy
import os
import subprocess
import sys
import tempfile
import time

HOST, MODULE, CURL = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")
WINE_RUN = os.path.join(HERE, "..", "..", "scripts", "wine-run")
PASSWORD = "Pa55-w0rd-wine"
SCENARIO = """
camera Lobby feed=${FEED}
event 7 camera=Lobby prealarm=1 notify=1
smtp mail address=127.0.0.1 port=${PORT} security=${MODE}%s
profile 1 Lobby from=desk@example.com to=guard@example.com subject="{source} alarm" \\
    attach=yes video-seconds=2
at 3 alarm start event=7
at 3 wait reports=1 timeout=90
"""
failures = []


def check(condition, what, details=""):
    if not condition:
        failures.append("%s\n%s" % (what, details))


def windows_path(path):
    return "Z:" + os.path.abspath(path)


def run_host(workdir, *words):
    run = subprocess.run([WINE_RUN, HOST, "--module", windows_path(MODULE), "--transfer-tool",
                          windows_path(CURL), "--workdir", windows_path(workdir), "--quiet"]
                         + list(words), capture_output=True, text=True, timeout=300)
    return run.returncode, run.stdout + run.stderr


def messages_in(mails):
    return sorted(name for name in os.listdir(mails) if name.endswith(".eml"))


def run_mode(scratch, mode, login, feed):
    # The mail directory and the host's working directory of the run.
    mails, workdir = os.path.join(scratch, mode + "-mail"), os.path.join(scratch, mode + "-work")
    os.mkdir(mails)
    os.mkdir(workdir)
    security = "plain" if mode == "postfix" else mode
    command = ["/usr/bin/python3", os.path.join(SUPPORT, "smtp_server.py"), "--dir", mails,
               "--mode", security, "--cert", os.path.join(scratch, "cert.pem"),
               "--key", os.path.join(scratch, "key.pem")]
    if login:
        command += ["--user", "alarm", "--password", PASSWORD]
    server = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
    port = server.stdout.readline().split()[1]
    relay = os.path.join(scratch, mode + "-postfix")
    if mode == "postfix":
        # Postfix, hardened against bare line feeds, relays to the server.
        os.mkdir(relay)
        port = subprocess.run(["sh", os.path.join(SUPPORT, "postfix_relay.sh"), "start", relay,
                               port], check=True, capture_output=True, text=True).stdout.split()[-1]
    try:
        scenario = os.path.join(scratch, mode + ".scn")
        with open(scenario, "w") as f:
            f.write(SCENARIO % (' user=alarm password="%s"' % PASSWORD if login else ""))
        status, summary = run_host(workdir, "run", windows_path(scenario), "--set",
                                   "FEED=" + windows_path(feed), "--set", "PORT=" + port,
                                   "--set", "MODE=" + security)
        check(status == 0, mode + ": the run failed", summary)
        for line in ["Status reports:  1 delivered, 0 failed", "all returned"]:
            check(line in summary, "%s: no \"%s\" in the summary" % (mode, line), summary)
        # A second start reads the password back from the notify.xml the
        # module protected, and logs in with it.
        status, output = run_host(workdir, "test-profile", "1", "--timeout", "60")
        check(status == 0, mode + ": the test notification failed", output)
        deadline = time.monotonic() + 60
        while len(messages_in(mails)) < 2 and time.monotonic() < deadline:
            time.sleep(0.2)
    finally:
        if mode == "postfix":
            subprocess.run(["sh", os.path.join(SUPPORT, "postfix_relay.sh"), "stop", relay])
        server.kill()
        server.wait()
    messages = messages_in(mails)
    check(messages == ["1.eml", "2.eml"], mode + ": not two messages", str(messages))
    if "1.eml" in messages:
        check_message(scratch, mode, mails)
    for folder, _, files in os.walk(workdir):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                check(PASSWORD.encode() not in f.read(),
                      "%s: the password is in clear in %s" % (mode, name))


def check_message(scratch, mode, mails):
    # The server takes a message only after the login and the TLS its mode
    # requires, so its arrival shows both.
    with open(os.path.join(mails, "1.eml"), "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    check(message["Subject"] == "Lobby alarm", mode + ": subject", str(message["Subject"]))
    clips = [part for part in message.iter_attachments()
             if part.get_content_type() == "video/quicktime"]
    check(len(clips) == 1, mode + ": not one clip", str(message))
    if not clips:
        return
    clip = os.path.join(scratch, mode + ".mov")
    with open(clip, "wb") as f:
        f.write(clips[0].get_content())
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=codec_name:format=duration", "-of", "default=nw=1", clip],
                           capture_output=True, text=True)
    fields = dict(line.split("=", 1) for line in probe.stdout.split())
    check(probe.returncode == 0 and fields.get("codec_name") == "h264",
          mode + ": ffprobe does not play an H.264 clip", probe.stdout + probe.stderr)
    # 2 s in all, within one GOP (1 s).
    duration = float(fields.get("duration", "0"))
    check(abs(duration - 2.0) <= 1.0, "%s: a clip of %.2f s" % (mode, duration))
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-f", "null", "-"],
                            capture_output=True, text=True)
    check(decode.returncode == 0 and decode.stderr == "", mode + ": the clip does not decode",
          decode.stderr)


def main():
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=localhost", "-keyout", os.path.join(scratch, "key.pem"),
                        "-out", os.path.join(scratch, "cert.pem")],
                       check=True, capture_output=True)
        feed = os.path.join(scratch, "lobby.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=25", "-t", "8", "-c:v", "libx264", "-bf", "0",
                        "-pix_fmt", "yuv420p", "-g", "25", feed], check=True)
        os.chmod(scratch, 0o711)  # for Postfix's own user
        for mode, login in [("plain", True), ("starttls", True), ("smtps", True),
                            ("postfix", False)]:
            run_mode(scratch, mode, login, feed)
    # This script's own command line names curl.exe too; a program that has
    # ended but that Wine has not reaped yet shows as "<defunct>".
    left = subprocess.run(["pgrep", "-af", r"curl\.exe"], capture_output=True, text=True).stdout
    left = [line for line in left.splitlines()
            if int(line.split()[0]) != os.getpid() and not line.endswith("<defunct>")]
    check(left == [], "curl.exe is still running", "\n".join(left))
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
