"""The harness's own tests and the run-suite processes they start share one
machine factor: the run's, or one measured here before any test starts."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "scripts"))
import orn_machine  # noqa: E402

orn_machine.factor()
