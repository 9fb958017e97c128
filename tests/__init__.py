# Makes the Python under tests/ one package, so `python3 -m tests.app.run` from the
# repository's root finds the harness as tests.harness, and no other installed
# package named "tests" can stand in for this folder.
