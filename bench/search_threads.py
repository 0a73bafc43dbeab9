"""Thread scaling of flipstone.search, and how soon Ctrl-C stops it.

Positions per second with 1, 2, 4 and 8 threads, each thread searching its
share of the same fixed positions (seeded random play, 20 to 40 plies) to a
fixed depth; then the delay between SIGINT and KeyboardInterrupt.

    PYTHONPATH=build/dev:python:tests/python .venv/bin/python bench/search_threads.py [depth] [positions]
"""

import os
import random
import signal
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

from games import random_game  # noqa: E402

from flipstone import Position, search  # noqa: E402

START = Position()


def scaling(depth, count):
    rng = random.Random(2026)
    positions = [random_game(rng, plies=rng.randrange(20, 41))[-1] for _ in range(count)]
    base = None
    print(f"cores: {os.cpu_count()}, positions: {count}, depth {depth}, GIL enabled: {sys._is_gil_enabled()}")
    print(f"{'threads':>7} {'seconds':>9} {'positions/s':>12} {'speed-up':>9}")
    for threads in (1, 2, 4, 8):
        start = time.perf_counter()
        with ThreadPoolExecutor(threads) as pool:
            list(pool.map(lambda p: search(p, depth), positions))
        took = time.perf_counter() - start
        rate = count / took
        base = base or rate
        print(f"{threads:>7} {took:>9.3f} {rate:>12.1f} {rate / base:>9.2f}")


def interrupt_latency(rounds=5):
    delays = []
    for _ in range(rounds):
        sent = []

        def send():
            time.sleep(0.2)
            sent.append(time.perf_counter())
            os.kill(os.getpid(), signal.SIGINT)

        threading.Thread(target=send).start()
        try:
            search(START)
        except KeyboardInterrupt:
            delays.append(time.perf_counter() - sent[0])
    print(f"Ctrl-C to KeyboardInterrupt: mean {1000 * sum(delays) / len(delays):.1f} ms, "
          f"max {1000 * max(delays):.1f} ms over {rounds} searches")


if __name__ == "__main__":
    scaling(int(sys.argv[1]) if len(sys.argv) > 1 else 8, int(sys.argv[2]) if len(sys.argv) > 2 else 64)
    interrupt_latency()
