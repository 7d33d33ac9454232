"""Times a normal request to the development server on a quiet server, then
while 300 connections sit idle and 70 trickle a body a byte a second.

    python3 slow_clients.py PORT TOKEN
"""
import socket
import statistics
import sys
import threading
import time
import http.client

IDLE = 300
TRICKLING = 70
SAMPLES = 20


def timed_requests(port, token):
    times = []
    for _ in range(SAMPLES):
        started = time.monotonic()
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        connection.request("GET", "/api/user", headers={"Authorization": "Bearer " + token})
        response = connection.getresponse()
        response.read()
        connection.close()
        if response.status != 200:
            raise SystemExit(f"unexpected status {response.status}")
        times.append(time.monotonic() - started)
        time.sleep(0.2)
    return times


def describe(label, times):
    print(f"{label}: median {statistics.median(times) * 1000:.1f} ms, worst {max(times) * 1000:.1f} ms")


def main():
    port, token = int(sys.argv[1]), sys.argv[2]
    quiet = timed_requests(port, token)
    describe("normal request, quiet server", quiet)

    stop = threading.Event()
    idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(IDLE)]
    trickling = []
    for _ in range(TRICKLING):
        sock = socket.create_connection(("127.0.0.1", port))
        sock.sendall(b"POST /api/log HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                     b"Content-Length: 100000\r\n\r\n")
        trickling.append(sock)

    def trickle():
        while not stop.wait(1.0):
            for sock in trickling:
                try:
                    sock.send(b"a")
                except OSError:
                    pass

    sender = threading.Thread(target=trickle)
    sender.start()
    try:
        crowded = timed_requests(port, token)
    finally:
        stop.set()
        sender.join()
        for sock in idle + trickling:
            sock.close()
    describe(f"normal request, {IDLE} idle and {TRICKLING} trickling clients", crowded)
    print(f"ratio of medians: {statistics.median(crowded) / statistics.median(quiet):.2f}")


if __name__ == "__main__":
    main()
