#!/usr/bin/env python3
"""The launcher's window against headless Chromium showing the same page.

Under an X server (DISPLAY; run through scripts/xvfb.sh otherwise):
- first frame: process start to the first "[quarn-draw]" line (the view's per-frame
  log, QUENDAL_QUARN_DRAW_LOG), median of several starts;
- idle frames: CPU time (user + system) of the process divided by the frames drawn
  while the page sits idle;
- resident memory after the first frame and after the idle run (no growth).
Reference: headless Chromium taking a 620 x 330 screenshot of the launcher's idle
page (its markup and the launcher stylesheet exported to an HTML file, the same
Outfit fonts), median of several runs.

    python3 bench/trovane_launcher_page.py BUILD_DIR [IDLE_SECONDS]

With TROVANE_BENCH_WINE=MINGW_BUILD_DIR the launcher measured is that Windows build's
trovane-launcher.exe under Wine (WINEPREFIX and the other Wine settings from the
environment); its CPU time is that of the program's own process (the Wine server's
share is not counted).
"""
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "plain").resolve()
IDLE_SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
EXE = BUILD / "trovane_launcher" / "trovane-launcher"
WINE_BUILD = os.environ.get("TROVANE_BENCH_WINE")
FONTS = ROOT / "build" / "fonts"
SHEET = ROOT / "trovane_launcher" / "src" / "main" / "launcher.css"
RUNS = 5

# The idle page with nothing installed, as the bridge writes it into main#main.
IDLE_PAGE = """<main class="launcher"><div class="top-row"><div class="brand-row">
<div class="brand-mark">Q</div><div><div class="brand">QUENDAL</div><div class="product">TROVANE</div></div></div>
<div class="channel-picker"><div class="channel-label">RELEASE CHANNEL</div>
<button class="channel-select" role="combobox" aria-expanded="false"><span>Custom</span>
<span class="channel-chevron">&#x2304;</span></button><!--placeholder--></div></div><!--placeholder-->
<footer><div><div class="installed">No local version installed</div><div class="target">x86_64-unknown-linux-gnu</div></div>
<div class="actions"><button class="secondary">Update</button><button disabled="true">Run</button></div></footer></main>"""


def ticks_per_second():
    return os.sysconf(os.sysconf_names["SC_CLK_TCK"])


def cpu_seconds(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks_per_second()


def rss_mib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024.0
    return float("nan")


def start_launcher(tmp):
    env = dict(os.environ)
    env.update({
        "QUENDAL_QUARN_DRAW_LOG": "1",
        "TROVANE_LAUNCHER_DIR": str(tmp / "install"),
        "TROVANE_RELEASE_URL": "http://127.0.0.1:9/native-releases",
    })
    command = [str(EXE)]
    if WINE_BUILD:
        env["TROVANE_LAUNCHER_DIR"] = "Z:" + str(tmp / "install").replace("/", "\\")
        command = ["wine", str(pathlib.Path(WINE_BUILD).resolve() / "trovane_launcher" / "trovane-launcher.exe")]
    else:
        env["HOME"] = str(tmp)
    t0 = time.monotonic()
    proc = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    return proc, t0


def first_frame(proc):
    for line in proc.stderr:
        if line.startswith("[quarn-draw]"):
            return time.monotonic()
    raise RuntimeError("the launcher ended before drawing")


def launcher_figures():
    starts = []
    with tempfile.TemporaryDirectory() as d:
        tmp = pathlib.Path(d)
        for _ in range(RUNS):
            proc, t0 = start_launcher(tmp)
            starts.append(first_frame(proc) - t0)
            proc.terminate()
            proc.wait()
        proc, t0 = start_launcher(tmp)
        first_frame(proc)
        rss_first = rss_mib(proc.pid)
        # Count the idle frames from the log while the page sits untouched.
        cpu0 = cpu_seconds(proc.pid)
        frames = 0
        end = time.monotonic() + IDLE_SECONDS
        os.set_blocking(proc.stderr.fileno(), True)
        while time.monotonic() < end:
            line = proc.stderr.readline()
            if line.startswith("[quarn-draw]"):
                frames += 1
        cpu1 = cpu_seconds(proc.pid)
        rss_idle = rss_mib(proc.pid)
        proc.terminate()
        proc.wait()
    return statistics.median(starts), (cpu1 - cpu0) / max(frames, 1), frames, rss_first, rss_idle


def chromium_figure():
    css = SHEET.read_text()
    faces = "".join(
        f'@font-face {{ font-family: "Outfit"; font-weight: {w}; src: url("file://{FONTS / f}"); }}\n'
        for w, f in ((400, "Outfit_400Regular.ttf"), (600, "Outfit_600SemiBold.ttf")))
    times = []
    with tempfile.TemporaryDirectory() as d:
        page = pathlib.Path(d) / "launcher.html"
        page.write_text(f"<!DOCTYPE html><html><head><meta charset='utf-8'><style>{faces}{css}</style></head>"
                        f"<body><main id='main'>{IDLE_PAGE}</main></body></html>")
        for i in range(RUNS):
            shot = pathlib.Path(d) / f"shot{i}.png"
            t0 = time.monotonic()
            subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                            f"--user-data-dir={d}/profile", "--window-size=620,330",
                            f"--screenshot={shot}", page.as_uri()],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append(time.monotonic() - t0)
    return statistics.median(times)


def main():
    if not os.environ.get("DISPLAY"):
        sys.exit("needs an X server: DISPLAY is not set")
    first, idle_cpu, frames, rss_first, rss_idle = launcher_figures()
    chromium = chromium_figure()
    print(f"first frame        launcher {first * 1000:8.1f} ms   chromium screenshot {chromium * 1000:8.1f} ms"
          f"   ratio {first / chromium:.2f} (aim: at most 0.20)")
    print(f"idle frame CPU     {idle_cpu * 1000:.3f} ms over {frames} frames (aim: under 0.3 ms)")
    print(f"resident memory    {rss_first:.1f} MiB after the first frame, {rss_idle:.1f} MiB after "
          f"{IDLE_SECONDS:.0f} s idle (aim: under 50 MiB, no growth)")


if __name__ == "__main__":
    main()
