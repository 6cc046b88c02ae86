"""Writes generated build files only when their content changes, so an unchanged output costs no
rebuild of what depends on it."""

import os


def write_if_changed(path, content):
    """Replaces `path` by `content` (str or bytes) unless it already holds exactly that."""
    mode = "b" if isinstance(content, bytes) else ""
    if os.path.exists(path):
        with open(path, "r" + mode) as f:
            if f.read() == content:
                return
    with open(path + ".tmp", "w" + mode) as f:
        f.write(content)
    os.replace(path + ".tmp", path)
