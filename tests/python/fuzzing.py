"""Settings shared by the property tests: deterministic runs, no example
database, and FLIPSTONE_FUZZ_EXAMPLES=N examples per test in place of each
test's default."""

import os

from hypothesis import HealthCheck, settings

EXAMPLES = os.environ.get("FLIPSTONE_FUZZ_EXAMPLES")


def fuzz_settings(default):
    return settings(
        max_examples=int(EXAMPLES) if EXAMPLES else default,
        derandomize=True, database=None, deadline=None, print_blob=False,
        suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
    )
