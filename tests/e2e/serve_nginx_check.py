#!/usr/bin/python3
"""Two instances of snapvane --serve behind Debian's nginx, run with docs/serve/nginx.conf as it
stands (its ports and folders replaced by the test's own, on 127.0.0.1): requests spread over both
instances, a stopped instance's share goes to the other, and a repeated request is answered by
nginx's cache without reaching either.

  serve_nginx_check.py PROGRAM NGINX_CONF"""

import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_check  # noqa: E402
from serve_check import GREEN_CSS, Pages, Service, coloured, metric_samples  # noqa: E402


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def answered(service):
    """How many thumbnails the instance has answered with 200, from its metrics."""
    samples = metric_samples(service.get("/metrics")[2].decode())
    return int(samples.get(("snapvane_requests_total",
                            frozenset({("route", "thumbnail"), ("code", "200")})), 0))


def fetch(address):
    with urllib.request.urlopen(address, timeout=120) as answer:
        return answer.status, answer.headers.get("X-Cache-Status"), answer.read()


def main():
    serve_check.PROGRAM = sys.argv[1]
    with open(sys.argv[2]) as file:
        conf = file.read()
    problems = []
    pages = Pages({f"/{i}.html": coloured(GREEN_CSS, f"page {i}") for i in range(20)})
    instances = [Service("--allow", "127.0.0.1", "-j", "2") for _ in range(2)]
    with tempfile.TemporaryDirectory() as folder:
        port = free_port()
        ports = [service.address.rsplit(":", 1)[1] for service in instances]
        conf = conf.replace("127.0.0.1:8081", f"127.0.0.1:{ports[0]}")
        conf = conf.replace("127.0.0.1:8082", f"127.0.0.1:{ports[1]}")
        conf = conf.replace("listen 127.0.0.1:8080", f"listen 127.0.0.1:{port}")
        conf = conf.replace("/run/nginx-snapvane.pid", f"{folder}/nginx.pid")
        conf = conf.replace("/var/log/nginx/", f"{folder}/")
        conf = conf.replace("/var/cache/nginx/snapvane", f"{folder}/cache")
        for name in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
            conf = conf.replace("http {", f"http {{\n    {name}_temp_path {folder}/{name};", 1)
        with open(f"{folder}/nginx.conf", "w") as file:
            file.write(conf)
        nginx = subprocess.Popen(["nginx", "-p", folder, "-c", f"{folder}/nginx.conf", "-g",
                                  "daemon off;" + (" user root;" if os.getuid() == 0 else "")],
                                 stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        front = f"http://127.0.0.1:{port}"
        try:
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if nginx.poll() is not None:
                        raise RuntimeError("nginx did not start: " + nginx.stderr.read())
                    time.sleep(0.05)

            def thumbnail(i):
                query = urllib.parse.urlencode({"url": pages.url(f"/{i}.html")})
                return fetch(f"{front}/thumbnail?{query}")

            for i in range(10):
                status, cache, _ = thumbnail(i)
                if status != 200 or cache != "MISS":
                    problems.append(f"page {i}: {status} {cache}, not 200 MISS")
            shares = [answered(service) for service in instances]
            print(f"10 pages through nginx: the instances answered {shares[0]} and {shares[1]}")
            if min(shares) == 0 or sum(shares) != 10:
                problems.append(f"the requests did not spread over both instances: {shares}")

            seen = list(pages.seen)
            status, cache, _ = thumbnail(3)
            print(f"page 3 again: {status}, X-Cache-Status {cache}")
            if (status, cache) != (200, "HIT") or pages.seen != seen or \
                    [answered(service) for service in instances] != shares:
                problems.append(f"a repeated request was not answered by nginx's cache: "
                                f"{status} {cache}")

            status = instances[0].stop()
            print(f"instance 1 stopped with SIGTERM, its status {status}")
            if status != 0:
                problems.append(f"the stopped instance ended with {status}")
            for i in range(10, 16):
                status, cache, _ = thumbnail(i)
                if status != 200:
                    problems.append(f"page {i} after the stop: {status}")
            after = answered(instances[1])
            print(f"6 pages after the stop: the other instance answered {after - shares[1]}")
            if after - shares[1] != 6:
                problems.append("the stopped instance's share did not go to the other")
        finally:
            nginx.terminate()
            nginx.wait(30)
            for service in instances:
                if service.process.poll() is None:
                    service.stop()
            pages.close()
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
