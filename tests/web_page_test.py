#!/usr/bin/env python3
"""The capture's web page in a real browser: headless Chromium, driven over its DevTools pipe,
loads DIR/web/ from a static server of our own on 127.0.0.1 and must show, for moments spread
over the show, exactly the PNG frame of that moment; decode the music to the length of
audio.wav; keep the picture on the music's clock while it plays; and ask for nothing but the
page's own files.

usage: web_page_test.py PROGRAM [DATA_DIR]   (exit 77: skipped, no browser)
"""
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave

SKIP = 77


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


class Handler(http.server.SimpleHTTPRequestHandler):
    """Static files with byte ranges, as web hosts serve them (a media element seeks with them),
    noting every path asked for."""

    extensions_map = {".html": "text/html", ".js": "text/javascript", ".mp3": "audio/mpeg", "": "application/octet-stream"}

    def log_message(self, *args):
        pass

    def send_head(self):
        self.server.requests.append(self.path)
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            self.send_error(404)
            return None
        size = os.path.getsize(path)
        start, end = 0, size - 1
        ranged = self.headers.get("Range", "").startswith("bytes=")
        if ranged:
            first, _, last = self.headers["Range"][6:].split(",")[0].partition("-")
            if first:
                start, end = int(first), min(int(last), size - 1) if last else size - 1
            else:
                start = max(size - int(last), 0)
        file = open(path, "rb")
        file.seek(start)
        self.send_response(206 if ranged else 200)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Accept-Ranges", "bytes")
        if ranged:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.send_header("Content-Length", str(end - start + 1))
        self.end_headers()
        self.remaining = end - start + 1
        return file

    def copyfile(self, source, target):
        while self.remaining > 0:
            block = source.read(min(self.remaining, 1 << 16))
            if not block:
                break
            try:
                target.write(block)
            except (BrokenPipeError, ConnectionResetError):
                break
            self.remaining -= len(block)


class Browser:
    """Headless Chromium over --remote-debugging-pipe: commands on its fd 3, answers on fd 4."""

    def __init__(self, chromium, profile):
        to_browser, self.commands = os.pipe()
        self.answers, from_browser = os.pipe()
        # Out of the way of 3 and 4, where the child expects them.
        keep = [os.dup2(fd, 10 + i) for i, fd in enumerate((to_browser, from_browser))]
        os.close(to_browser)
        os.close(from_browser)

        def pipes():
            os.dup2(10, 3)
            os.dup2(11, 4)

        self.process = subprocess.Popen(
            [chromium, "--headless", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
             "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
             "--force-color-profile=srgb", "--autoplay-policy=no-user-gesture-required",
             "--hide-scrollbars", "--mute-audio", "about:blank"],
            pass_fds=(3, 4), preexec_fn=pipes, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for fd in keep:
            os.close(fd)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.answers)

    def read_message(self, deadline):
        while b"\0" not in self.buffer:
            import select
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.answers], [], [], left)[0]:
                raise TimeoutError("the browser did not answer")
            block = os.read(self.answers, 1 << 20)
            if not block:
                raise RuntimeError("the browser went away")
            self.buffer += block
        message, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(message)

    def send(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self.read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer["result"]
            self.events.append(answer)

    def open_page(self, width, height):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.send("Network.enable")
        self.send("Page.enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def evaluate(self, expression, timeout=30):
        result = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, timeout=timeout)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def load(self, url, timeout=30):
        self.send("Page.navigate", {"url": url})
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            state = self.evaluate("window.velqPage ? [velqPage.ready, velqPage.problem] : [false, '']")
            if state and state[1]:
                raise RuntimeError("the page says: " + state[1])
            if state and state[0]:
                return
            time.sleep(0.05)
        raise TimeoutError("the page at %s did not get ready" % url)

    def screenshot(self, path):
        shot = self.send("Page.captureScreenshot", {"format": "png", "clip": {
            "x": 0, "y": 0, "width": 640, "height": 400, "scale": 1}})
        with open(path, "wb") as file:
            file.write(base64.b64decode(shot["data"]))

    def requested_urls(self):
        return [event["params"]["request"]["url"] for event in self.events
                if event.get("method") == "Network.requestWillBeSent"]


def differing_pixels(a, b):
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    try:
        return int(float(result.stderr.split()[0]))
    except (ValueError, IndexError):
        raise RuntimeError("compare failed: " + result.stderr)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        skip("Chromium is not installed")
    if not shutil.which("compare"):
        skip("ImageMagick's compare is not installed")
    failures = []

    def check(condition, text):
        print(("ok   " if condition else "FAIL ") + text)
        if not condition:
            failures.append(text)

    with tempfile.TemporaryDirectory(prefix="velq-web-") as scratch:
        capture = os.path.join(scratch, "capture")
        command = [program, "--capture", capture, "--png", "--web"]
        if len(sys.argv) > 2:
            command += ["--data", sys.argv[2]]
        subprocess.run(command, check=True, stderr=subprocess.DEVNULL)
        with open(os.path.join(capture, "frames.tsv")) as table:
            frames = len(table.readlines()) - 1
        fps = 50
        with wave.open(os.path.join(capture, "audio.wav")) as wav:
            wav_seconds = wav.getnframes() / wav.getframerate()

        server = Server(("127.0.0.1", 0), functools.partial(Handler, directory=os.path.join(capture, "web")))
        server.requests = []
        threading.Thread(target=server.serve_forever, daemon=True).start()
        origin = "http://127.0.0.1:%d/" % server.server_address[1]

        profile = os.path.join(scratch, "profile")
        try:
            browser = Browser(chromium, profile)
            browser.send("Browser.getVersion", session=False, timeout=20)
        except Exception as error:
            skip("Chromium does not start headless here (%s)" % error)
        try:
            browser.open_page(640, 400)
            # Moments spread over the show, between frames and on a frame's very start.
            moments = [k * (frames - 1) // 11 for k in range(12)]
            for i, frame in enumerate(moments):
                seconds = (frame + (0.5 if i % 2 else 0)) / fps
                browser.load(origin + "index.html?t=%g&still" % seconds)
                shown = browser.evaluate("velqPage.frame")
                shot = os.path.join(scratch, "shot.png")
                browser.screenshot(shot)
                png = os.path.join(capture, "frame_%06d.png" % frame)
                differing = differing_pixels(shot, png)
                check(shown == frame and differing == 0,
                      "t=%g s shows frame %d: %s, %d pixels differ from %s" %
                      (seconds, frame, shown, differing, os.path.basename(png)))

            browser.load(origin + "index.html")
            decoded = browser.evaluate(
                "fetch('music.mp3').then(r => r.arrayBuffer())"
                ".then(b => new OfflineAudioContext(2, 1, 44100).decodeAudioData(b)).then(a => a.duration)")
            element = browser.evaluate(
                "new Promise(r => { const a = velqPage.audio; if (a.readyState >= 1) r(a.duration);"
                " else a.addEventListener('loadedmetadata', () => r(a.duration)); })")
            check(abs(decoded - wav_seconds) <= 0.05,
                  "the music decodes to %.4f s, audio.wav holds %.4f s" % (decoded, wav_seconds))
            check(abs(element - wav_seconds) <= 0.05, "the audio element says %.4f s" % element)

            # Played by the keyboard, as a visitor would.
            for kind in ("keyDown", "keyUp"):
                browser.send("Input.dispatchKeyEvent", {"type": kind, "key": " ", "code": "Space", "text": " ",
                                                        "windowsVirtualKeyCode": 32})
            time.sleep(5)
            playing = browser.evaluate(
                "new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() =>"
                " r([velqPage.audio.currentTime, velqPage.frame, velqPage.audio.paused]))))")
            audio_time, shown, paused = playing
            check(not paused and audio_time > 4, "the music plays: %.3f s after 5 s" % audio_time)
            expected = int(audio_time * fps)
            check(abs(shown - expected) <= 1,
                  "playing, the picture shows frame %d at %.3f s of music (frame %d)" % (shown, audio_time, expected))

            foreign = [url for url in browser.requested_urls() if not url.startswith(origin)
                       and not url.startswith(("data:", "blob:", "about:"))]
            check(not foreign, "no request leaves the local server: %s" % (foreign or "none"))
            served = sorted(set(path.split("?")[0] for path in server.requests))
            check(set(served) <= {"/index.html", "/show.js", "/music.mp3"}, "files asked for: %s" % served)
        finally:
            browser.close()
            server.shutdown()
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
