#!/usr/bin/env python3
"""Opens report.html of a small `creditsim run` in headless Chromium.

Drives the browser over the DevTools protocol on a pipe (--remote-debugging-
pipe: commands on fd 3, replies on fd 4, each a JSON message ended by a NUL
byte), so it needs nothing beyond the Python standard library. Checks that the
page loads with no console error or uncaught exception and that every chart
has rendered: a visible <svg data-chart> with visible marks, and that no two
labels of a chart overlap or leave it, on runs of 100, 1000 and 2000
scenarios (small runs put the markers and ticks closest together) and an
importance-sampled run of 2000 (weighted charts). Saves a screenshot of each
page beside the run's output.

Exit status 0 on success, 1 on failure, 77 (skipped) when Chromium is absent.
"""
import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

CHARTS = ["loss-distribution", "loss-exceedance", "convergence", "contributors", "by-rating", "by-sector",
          "by-issuer"]
# (scenarios, options of the run)
RUNS = [(100, []), (1000, []), (2000, []), (2000, ["--importance-sampling"])]
TIMEOUT_SECONDS = 60

# Runs in the page: every chart's size and how many of its marks have a
# non-empty box (a vertical line has zero width but a height).
CHART_PROBE = """JSON.stringify([...document.querySelectorAll('svg[data-chart]')].map(svg => {
  const box = svg.getBoundingClientRect();
  const marks = [...svg.querySelectorAll('.mark')];
  const drawn = marks.filter(m => { const b = m.getBBox(); return b.width > 0 || b.height > 0; });
  // Rendered label boxes, shrunk by half a pixel so that labels which only
  // touch do not count; every pair that still intersects overlaps.
  const labels = [...svg.querySelectorAll('text')].map(t => ({text: t.textContent, box: t.getBoundingClientRect()}));
  const overlaps = [];
  const outside = [];
  const inset = 0.5;
  labels.forEach((a, i) => {
    const b = a.box;
    if (b.left < box.left - inset || b.right > box.right + inset || b.top < box.top - inset ||
        b.bottom > box.bottom + inset) outside.push(a.text);
    labels.slice(i + 1).forEach(c => {
      const d = c.box;
      if (Math.min(b.right, d.right) - Math.max(b.left, d.left) > 2 * inset &&
          Math.min(b.bottom, d.bottom) - Math.max(b.top, d.top) > 2 * inset) overlaps.push(a.text + ' / ' + c.text);
    });
  });
  return {chart: svg.dataset.chart, width: box.width, height: box.height,
          marks: marks.length, drawn: drawn.length, overlaps: overlaps, outside: outside};
}))"""


class DevTools:
    """A minimal DevTools client over the two pipes."""

    def __init__(self, chromium, profile):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()

        def wire_pipes():
            # Copies first: a pipe end may itself be fd 3 or 4, and dup2 onto
            # itself would keep its close-on-exec flag.
            read_end, write_end = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)

        self.process = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
             "--no-first-run", "--remote-debugging-pipe", "--user-data-dir=" + profile,
             "--window-size=1000,1400", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, close_fds=False, preexec_fn=wire_pipes)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.receive()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self.events.append(reply)

    def receive(self):
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("no reply from chromium")
            chunk = os.read(self.from_browser, 65536)
            if not chunk:
                raise RuntimeError("chromium closed the pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def wait_for(self, method):
        deadline = time.monotonic() + TIMEOUT_SECONDS
        while time.monotonic() < deadline:
            if any(e.get("method") == method for e in self.events):
                return
            self.events.append(self.receive())
        raise TimeoutError("waiting for " + method)

    def close(self):
        try:
            self.send("Browser.close")
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def page_errors(events):
    errors = []
    for event in events:
        method, params = event.get("method"), event.get("params", {})
        if method == "Runtime.exceptionThrown":
            errors.append("exception: " + json.dumps(params.get("exceptionDetails", {}))[:300])
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            errors.append("console error: " + json.dumps(params.get("args", []))[:300])
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            errors.append("log error: " + params["entry"].get("text", ""))
    return errors


def check_charts(charts):
    problems = []
    found = {c["chart"]: c for c in charts}
    for name in CHARTS:
        chart = found.get(name)
        if not chart:
            problems.append(f"chart {name} is missing")
        elif chart["width"] <= 0 or chart["height"] <= 0:
            problems.append(f"chart {name} has no size")
        elif chart["marks"] == 0 or chart["drawn"] != chart["marks"]:
            problems.append(f"chart {name}: {chart['drawn']} of {chart['marks']} marks drawn")
        if chart:
            problems += [f"chart {name}: labels overlap: {pair}" for pair in chart["overlaps"]]
            problems += [f"chart {name}: label outside the chart: {text}" for text in chart["outside"]]
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--portfolio", required=True)
    parser.add_argument("--work", required=True, help="directory for the run's output and the screenshot")
    parser.add_argument("--chromium", default=shutil.which("chromium") or shutil.which("chromium-browser"))
    args = parser.parse_args()
    if not args.chromium or not os.path.exists(args.chromium):
        print("chromium not found: skipped")
        return 77

    os.makedirs(args.work, exist_ok=True)
    problems = []
    for scenarios, options in RUNS:
        problems += [f"{scenarios} scenarios {' '.join(options)}: {p}" for p in check_run(args, scenarios, options)]
    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


def check_run(args, scenarios, options):
    name = f"{scenarios}" + "".join(options)
    out = os.path.join(args.work, f"out-{name}")
    shutil.rmtree(out, ignore_errors=True)  # the test's own scratch, perhaps from an older build
    subprocess.run([args.tool, "run", args.portfolio, "--scenarios", str(scenarios), "--seed", "5", "-q", "--out", out,
                    *options], check=True, stdout=subprocess.DEVNULL)
    report = os.path.abspath(os.path.join(out, "report.html"))

    with tempfile.TemporaryDirectory(prefix="creditsim-chromium-") as profile:
        browser = DevTools(args.chromium, profile)
        try:
            target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
            session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
            for domain in ("Runtime.enable", "Log.enable", "Page.enable"):
                browser.send(domain, session=session)
            browser.send("Page.navigate", {"url": "file://" + report}, session=session)
            browser.wait_for("Page.loadEventFired")
            probe = browser.send("Runtime.evaluate", {"expression": CHART_PROBE, "returnByValue": True},
                                 session=session)
            charts = json.loads(probe["result"]["value"])
            shot = browser.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True},
                                session=session)
            screenshot = os.path.join(args.work, f"report-{name}.png")
            with open(screenshot, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        finally:
            browser.close()

    for chart in charts:
        print(f"{name} scenarios, {chart['chart']}: {chart['width']:.0f}x{chart['height']:.0f}, "
              f"{chart['drawn']} marks drawn")
    print("screenshot:", screenshot)
    return page_errors(browser.events) + check_charts(charts)


if __name__ == "__main__":
    sys.exit(main())
