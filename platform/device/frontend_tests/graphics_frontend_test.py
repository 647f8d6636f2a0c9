#!/usr/bin/env python3
"""The terminal front end's images, end to end: murrelin on a pseudo-terminal of 100 x 40 cells of
10 x 20 pixels, the test answering the terminal's queries as a terminal would.

  graphics_frontend_test.py MURRELIN MURRELIN_STORE

- --terminal-graphics sixel, and auto on a terminal that answers the primary device attributes
  with 4 (sixels): the sixel image the front end writes, decoded by ImageMagick, is the device's
  screenshot of the same moment enlarged twice, centred, within the sixel palette's tolerance.
- --terminal-graphics kitty: the kitty image, decoded here, is the screenshot exactly; and
  iterm: the iTerm2 inline image (a TIFF, decoded by ImageMagick) likewise.
- auto on a terminal that answers kitty's graphics query: the kitty image.
- auto on a terminal that answers without either: cells, no image.
Exit code 77 (skipped) when ImageMagick is missing.
"""
import base64
import fcntl
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_screens import read_png_rgb  # noqa: E402

COLUMNS, ROWS, CELL_W, CELL_H = 100, 40, 10, 20
# The sixel palette has 256 colours (and sixel colours are whole percents), the device screen
# with its smoothed text some 900: the sixel image is taken to show the screen when at most 1 %
# of its pixels are off by more than 32 in a channel, none by more than 96, and the channels by 3
# on average. (Measured: 0.9 %, 66 and 1.4.) The kitty image carries the pixels exactly.
SIXEL_TOLERANCE = (32, 0.01, 96, 3.0)
EXACT = (0, 0.0, 0, 0.0)
TERMINAL_VARIABLES = {"TERM", "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "COLORTERM", "NO_COLOR", "TMUX", "STY",
                      "KITTY_WINDOW_ID", "KITTY_PID", "WEZTERM_EXECUTABLE", "WEZTERM_PANE", "VTE_VERSION",
                      "KONSOLE_VERSION", "ITERM_SESSION_ID", "LC_TERMINAL", "MLTERM", "WT_SESSION", "DISPLAY"}


def fail(message):
    print("graphics front end test: " + message, file=sys.stderr)
    sys.exit(1)


def run_terminal(murrelin, args, env, answer_sixel, quiet=1.5, limit=20, pixel_mouse=False, send=b"", kitty=False):
    """Runs murrelin on a pseudo-terminal; returns everything it wrote until it stayed quiet. The
    input `send` is typed once the program has drawn and gone quiet."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, COLUMNS * CELL_W, ROWS * CELL_H))
        os.execve(murrelin, [murrelin] + args, env)
    out = b""
    answered = False
    start = last = time.time()
    while time.time() - last < quiet and time.time() - start < limit:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        last = time.time()
        if not answered and b"\x1b[c" in out:
            # A terminal's answers: no kitty graphics, no pixel mouse; the attributes last.
            mouse = b"\x1b[?1016;2$y" if pixel_mouse else b"\x1b[?1016;0$y"
            if kitty:
                mouse = b"\x1b_Gi=31;OK\x1b\\" + mouse
            os.write(fd, mouse + b"\x1b[?62;" + (b"4;" if answer_sixel else b"") + b"22c")
            answered = True
    if send:
        os.write(fd, send)
        last = time.time()
        while time.time() - last < quiet and time.time() - start < limit + 10:
            ready, _, _ = select.select([fd], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
            last = time.time()
    os.write(fd, b"\x03")  # CTRL+C: the program closes as its Exit does
    deadline = time.time() + 10
    status = None
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                if not os.read(fd, 65536):
                    break
            except OSError:
                break
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = code
            break
    if status is None:
        try:
            _, status = os.waitpid(pid, 0) if time.time() < deadline else (0, None)
        except ChildProcessError:
            pass
    if status is None:
        os.kill(pid, 9)
        fail("the program did not end on CTRL+C")
    os.close(fd)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        fail(f"murrelin {' '.join(args)} ended with status {status}: {out[-2000:]!r}")
    return out


def last_between(data, start, end):
    at = data.rfind(start)
    if at < 0:
        return None
    stop = data.find(end, at)
    return data[at:stop + len(end)] if stop >= 0 else None


def read_ppm(path):
    blob = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while blob[at:at + 1].isspace():
            at += 1
        if blob[at:at + 1] == b"#":
            at = blob.index(b"\n", at)
            continue
        end = at
        while not blob[end:end + 1].isspace():
            end += 1
        fields.append(blob[at:end])
        at = end
    at += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        fail("ImageMagick wrote no 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, lambda x, y: tuple(blob[at + (y * width + x) * 3:at + (y * width + x) * 3 + 3])


def expected_placement(dw, dh):
    width, height = COLUMNS * CELL_W, (ROWS - 1) * CELL_H  # the keys line keeps the last row
    scale = min(width // dw, height // dh)
    left, top = (width - dw * scale) // 2, (height - dh * scale) // 2
    return scale, left % CELL_W, top % CELL_H, left // CELL_W, top // CELL_H


def compare(image_w, image_h, image, dw, dh, device, tolerance, what):
    within, share, most, mean = tolerance
    scale, pad_left, pad_top, _, _ = expected_placement(dw, dh)
    if image_w < pad_left + dw * scale or image_h < pad_top + dh * scale:
        fail(f"the {what} image is {image_w}x{image_h}, too small for the screen at {scale}x")
    worst, outliers, total, sum_off = 0, 0, 0, 0
    for y in range(dh * scale):
        for x in range(dw * scale):
            want = device(x // scale, y // scale)
            got = image(pad_left + x, pad_top + y)
            off = max(abs(a - b) for a, b in zip(want, got))
            total += 1
            sum_off += off
            worst = max(worst, off)
            if off > within:
                outliers += 1
    average = sum_off / total
    if outliers > total * share or worst > most or average > mean:
        fail(f"the {what} image differs from the screenshot: {outliers} of {total} pixels off by more than "
             f"{within}, the worst by {worst}, {average:.2f} on average")
    print(f"graphics front end test: the {what} image is the screen at {scale}x: {outliers} of {total} pixels "
          f"off by more than {within}, the worst by {worst}, {average:.2f} on average")


def decode_kitty(data):
    """The last kitty image: its chunks' payloads, each base64 on its own, joined (zlib when o=z)."""
    at = data.rfind(b"\x1b_Ga=T")
    if at < 0:
        return None
    payload, keys = b"", {}
    while True:
        end = data.find(b"\x1b\\", at)
        body = data[at + 3:end]
        control, _, chunk = body.partition(b";")
        for pair in control.split(b","):
            k, _, v = pair.partition(b"=")
            keys.setdefault(k.decode(), v.decode())
        payload += base64.b64decode(chunk)
        more = b"m=1" in control.split(b",")
        at = end + 2
        if not more:
            break
        if not data.startswith(b"\x1b_G", at):
            at = data.find(b"\x1b_G", at)
    raw = payload
    if keys.get("o") == "z":
        raw = zlib.decompress(raw)
    width, height, bpp = int(keys["s"]), int(keys["v"]), 4 if keys.get("f") == "32" else 3
    return width, height, lambda x, y: tuple(raw[(y * width + x) * bpp:(y * width + x) * bpp + 3])


def main():
    murrelin, store_tool = sys.argv[1], sys.argv[2]
    if not shutil.which("convert"):
        print("graphics front end test: ImageMagick (convert) is missing (Debian package imagemagick); skipped",
              file=sys.stderr)
        return 77
    work = tempfile.mkdtemp()
    try:
        db = os.path.join(work, "tasks.db")
        for subject, categories, due in (("Buy milk", "Home", "2026-12-20 00:00:00"),
                                         ("Book flights", "Work", None)):
            cmd = [store_tool, "--store", db, "add", "--subject", subject, "--categories", categories]
            if due:
                cmd += ["--due", due]
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        clock = "2026-12-21 10:00:00"
        shot = os.path.join(work, "screen.png")
        script = os.path.join(work, "shot.script")
        open(script, "w").write(f"screenshot {shot}\n")
        # The test's own environment (a sanitizer's options too), without what tells of a terminal:
        # the terminal is the test's, and says only what the test answers.
        env = {k: v for k, v in os.environ.items() if k not in TERMINAL_VARIABLES}
        env.update({"LANG": "C.UTF-8", "TERM": "vt100", "XDG_STATE_HOME": os.path.join(work, "state"), "HOME": work})
        subprocess.run([murrelin, "--store", db, "--clock", clock, "--script", script], check=True,
                       stdout=subprocess.DEVNULL, env=env)
        dw, dh, device = read_png_rgb(shot)
        common = ["--frontend", "terminal", "--store", db, "--clock", clock]

        for args, answer, what in ((["--terminal-graphics", "sixel"], False, "sixel"),
                                   ([], True, "sixel (auto)")):
            out = run_terminal(murrelin, common + args, env, answer)
            sixel = last_between(out, b"\x1bP", b"\x1b\\")
            if not sixel:
                fail(f"{what}: no sixel image was written")
            _, _, _, column, row = expected_placement(dw, dh)
            if f"\x1b[{row + 1};{column + 1}H".encode() + sixel not in out:
                fail(f"{what}: the image is not placed at cell {column + 1},{row + 1}")
            six = os.path.join(work, "screen.six")
            open(six, "wb").write(sixel)
            # Through PNG: ImageMagick writes a sixel's palette straight to PPM as black.
            decoded, ppm = os.path.join(work, "screen-six.png"), os.path.join(work, "screen.ppm")
            subprocess.run(["convert", "sixel:" + six, "png:" + decoded], check=True)
            subprocess.run(["convert", decoded, "-depth", "8", "ppm:" + ppm], check=True)
            w, h, image = read_ppm(ppm)
            compare(w, h, image, dw, dh, device, SIXEL_TOLERANCE, what)

        out = run_terminal(murrelin, common + ["--terminal-graphics", "kitty"], env, False)
        kitty = decode_kitty(out)
        if not kitty:
            fail("kitty: no kitty image was written")
        compare(*kitty, dw, dh, device, EXACT, "kitty")

        # auto on a terminal that answers kitty's graphics query.
        out = run_terminal(murrelin, common, env, False, kitty=True)
        kitty = decode_kitty(out)
        if not kitty:
            fail("auto on a terminal that answers kitty's query wrote no kitty image")
        compare(*kitty, dw, dh, device, EXACT, "kitty (auto)")

        out = run_terminal(murrelin, common + ["--terminal-graphics", "iterm"], env, False)
        inline = last_between(out, b"\x1b]1337;File=", b"\x07")
        if not inline:
            fail("iterm: no inline image was written")
        tiff, ppm = os.path.join(work, "screen.tiff"), os.path.join(work, "screen-iterm.ppm")
        open(tiff, "wb").write(base64.b64decode(inline[:-1].partition(b":")[2]))
        subprocess.run(["convert", "tiff:" + tiff, "-alpha", "off", "-depth", "8", "ppm:" + ppm], check=True)
        compare(*read_ppm(ppm), dw, dh, device, EXACT, "iTerm2")

        # The mouse over the image: a tap on the subject box (device pixel 20, 36 is terminal pixel
        # 300, 142 at 2x), by the terminal's pixel reports and by cells, then a task typed in and
        # added with the right soft key.
        for pixel, report, subject in (
                (True, b"\x1b[<0;301;143M\x1b[<0;301;143m", "Tapped by pixels"),
                (False, b"\x1b[<0;31;8M\x1b[<0;31;8m", "Tapped by cells")):
            out = run_terminal(murrelin, common + ["--terminal-graphics", "sixel"], env, False, pixel_mouse=pixel,
                               send=report + subject.encode() + b"\x1b[12~")
            if pixel and b"\x1b[?1016h" not in out:
                fail("the pixel-position mouse mode was not turned on where the terminal offers it")
            listed = subprocess.run([store_tool, "--store", db, "list"], check=True, capture_output=True, text=True).stdout
            if f'"subject":"{subject}"' not in listed:
                fail(f"a tap on the image's subject box and typing did not add \"{subject}\": {listed}")
        print("graphics front end test: taps on the image reach the device, by pixels and by cells")

        out = run_terminal(murrelin, common, env, False)
        if b"\x1bP" in out or b"\x1b_Ga=T" in out:
            fail("auto on a terminal without an image protocol wrote an image")
        if b"Book flights" not in out:
            fail("auto on a terminal without an image protocol did not draw the cells")
        print("graphics front end test: passed")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
