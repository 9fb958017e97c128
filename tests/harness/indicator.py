"""The network indicator's texts as numbers."""

UNITS = {"B": 1, "KB": 1024, "MB": 1024 ** 2, "GB": 1024 ** 3}


def parse_amount(text, suffix=""):
    """ "1.5 MB/s" (suffix "/s") -> bytes per second; "Total: 29.8 KB" -> bytes."""
    number, unit = text.replace("Total: ", "").split()
    return float(number) * UNITS[unit[: len(unit) - len(suffix)]]
