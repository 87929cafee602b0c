#!/usr/bin/env python3
"""Drives the real window under Xvfb through WebKitWebDriver: the page shows, commands and
shell services round-trip through the bridge, the grant is enforced, and a screenshot of the
page is saved.

    xvfb-run -a python3 window_smoke_test.py --app build/quorvel-tandri --out build/
"""
import argparse
import base64
import os
import sys
import time

from window_driver import Checks, WindowSession


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
    parser.add_argument("--out", required=True)
    options = parser.parse_args()

    check = Checks()
    with WindowSession(options.app, options.driver) as window:
        driver = window.driver
        title = driver.wait_for_page()
        check("the page shows its sidebar", title, "Quorvel AI Tandri")
        check("agent view", driver.run("return document.querySelector('.empty-state h2').textContent"),
              "Agent Mode")
        check("page address", driver.call("GET", f"/session/{driver.session}/url"),
              "tandri://localhost/index.html")

        # Two animation frames: the latest state of the page has been painted.
        driver.run_async("const done = arguments[arguments.length - 1];"
                         "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        shot = driver.call("GET", f"/session/{driver.session}/screenshot")
        path = os.path.join(options.out, "window-smoke.png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot))
        print(f"screenshot: {path}")

        check("command through the bridge", driver.invoke("get_platform"), ["ok", "linux"])
        check("ungranted shell service", driver.invoke("plugin:shell|execute"),
              ["rejected", "Command plugin:shell|execute not allowed by ACL"])
        check("ungranted window service", driver.invoke("plugin:window|close"),
              ["rejected", "Command plugin:window|close not allowed by ACL"])
        check("unknown command", driver.invoke("nope"), ["rejected", "Command nope not found"])

        check("the link opener refuses other schemes",
              driver.invoke("plugin:shell|open", {"path": "file:///etc/passwd"}),
              ["rejected", "Not allowed to open file:///etc/passwd"])
        # Settled later, from the launcher's callback: an answer after the handler returned.
        # (No desktop here handles tel: links, so it fails; either way it must settle.)
        opened = driver.invoke("plugin:shell|open", {"path": "tel:0123456789"})
        check(f"a late answer settles the call ({opened})",
              opened[0] == "ok" or isinstance(opened[1], str), True)

        # listen -> emit -> handler -> unlisten, all through the shell's event service. The
        # event is emitted before the call is answered, so it reaches the page first.
        events = driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "const seen = [];"
            "window.__TANDRI__.listen('smoke-event', (p) => seen.push(p)).then(async (stop) => {"
            "  await window.__TANDRI__.invoke('plugin:event|emit',"
            "                                 {event: 'smoke-event', payload: {n: 1}});"
            "  seen.push('answered');"
            "  await new Promise((r) => setTimeout(r, 200));"
            "  stop();"
            "  await window.__TANDRI__.invoke('plugin:event|emit',"
            "                                 {event: 'smoke-event', payload: {n: 2}});"
            "  await new Promise((r) => setTimeout(r, 200));"
            "  done(seen);"
            "}, (error) => done(['listen failed', error]));")
        check("events reach a listener, before the answer, until it unlistens", events,
              [{"n": 1}, "answered"])

        check("the native handler and the bridge's answer and event functions are out of the"
              " page's reach",
              driver.run("return [typeof (window.webkit && window.webkit.messageHandlers"
                         " && window.webkit.messageHandlers.tandri),"
                         " typeof window.__tandriAnswer, typeof window.__tandriDeliver]"),
              ["undefined"] * 3)
        check("secure context", driver.run("return window.isSecureContext"), True)
        check("served types", driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "Promise.all(['/logo.png', '/quorvel-logo.png', '/index.html', '/nope'].map((p) =>"
            "  fetch(p).then((r) => [r.status, r.headers.get('content-type')])))"
            ".then(done, (e) => done(String(e)));"),
            [[200, "image/png"], [200, "image/png"], [200, "text/html; charset=utf-8"],
             [404, "text/plain; charset=utf-8"]])
        check("inline scripts are refused", driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__inlineRan = false;"
            "const s = document.createElement('script');"
            "s.textContent = 'window.__inlineRan = true';"
            "document.body.appendChild(s);"
            "setTimeout(() => done(window.__inlineRan), 100);"), False)

        driver.run("window.location.href = 'https://example.invalid/';")
        time.sleep(0.5)
        check("navigation away is refused", driver.call("GET", f"/session/{driver.session}/url"),
              "tandri://localhost/index.html")
    return check.exit_code()


if __name__ == "__main__":
    sys.exit(main())
