"""How a test says what it found, and the one way it waits for something outside it."""
import time


class Failure(Exception):
    """A test's finding: reported as the test's failure, without a traceback."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(condition, message, timeout=20, interval=0.2, program=None):
    """What `condition()` returns once it is truthy. After `timeout` seconds, or as soon
    as `program` (a harness Program) has ended, a Failure with `message` (a text, or a
    function giving one, for a message that reads the state at the end)."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if program is not None:
            program.check_running()
        if time.monotonic() >= deadline:
            raise Failure(message() if callable(message) else message)
        time.sleep(interval)
