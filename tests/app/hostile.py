"""Input the shell does not trust: hostile bridge messages, and a FIFO where a saved
wall should be."""
import os
import stat

from tests.harness.checks import check
from tests.harness.session import app_test

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page")


@app_test()
def test_hostile_input(launcher):
    """The shell survives hostile bridge messages, and a FIFO at a wall's path does not
    hang the window."""
    data = os.path.join(os.environ["XDG_DATA_HOME"], "panelora")
    walls = os.path.join(data, "walls")
    os.makedirs(walls)
    os.chmod(data, 0o755)
    fifo = os.path.join(walls, "41000007.json")
    os.mkfifo(fifo, 0o600)

    _, result = launcher.run("hostile", os.path.join(PAGE, "hostile.js"))
    check(result["nested"].get("error") == "Malformed command call: nested deeper than 32 levels",
          f"nested message: {result['nested']}")
    check(result["large"].get("error") == "Malformed command call: larger than 524288 bytes",
          f"large message: {str(result['large'])[:300]}")
    check(result["fifo"].get("error") == "Failed to read the saved wall: not a regular file",
          f"wall load over a FIFO: {result['fifo']}")
    check(result["alive"], f"the bridge stopped answering: {result}")
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO was replaced by a load")
    check(stat.S_IMODE(os.stat(data).st_mode) == 0o700, f"{data} not repaired to 0700")
