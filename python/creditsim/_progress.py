"""The progress display of ``progress=True``.

A tqdm bar when tqdm is installed (``tqdm.auto``: a widget in Jupyter, a text
bar in a terminal); without tqdm, a plain line on standard error when it is
a terminal, and nothing otherwise. A run calls the display with
``(done, total)`` at its progress checks and ``close(done)`` once it has
stopped (``done`` is None when it failed).
"""

from __future__ import annotations

import sys
import time
from typing import Any, Optional


def _tqdm() -> Any:
    try:
        from tqdm.auto import tqdm
    except ImportError:
        return None
    return tqdm


class ProgressBar:
    """Shows a run's progress; opened by the first report."""

    def __init__(self) -> None:
        self._bar: Any = None
        self._line: Optional[_ProgressLine] = None

    def __call__(self, done: int, total: int) -> None:
        if self._bar is None and self._line is None:
            tqdm = _tqdm()
            if tqdm is not None:
                self._bar = tqdm(total=total, unit="scenario", desc="creditsim")
            else:
                self._line = _ProgressLine(total)
        if self._bar is not None:
            if done > self._bar.n:
                self._bar.update(done - self._bar.n)
        elif self._line is not None:
            self._line.show(done)

    def close(self, done: Optional[int]) -> None:
        """Shows the final count (when the run did not fail) and ends the display."""
        if self._bar is not None:
            if done is not None and done > self._bar.n:
                self._bar.update(done - self._bar.n)
            self._bar.close()
        elif self._line is not None:
            self._line.close(done)


class _ProgressLine:
    """``creditsim: done/total scenarios`` redrawn in place, at most twice a second."""

    def __init__(self, total: int) -> None:
        self._total = total
        self._stream = sys.stderr
        self._shown = False
        self._last = 0.0
        try:
            self._enabled = self._stream.isatty()
        except (AttributeError, ValueError):
            self._enabled = False

    def show(self, done: int, force: bool = False) -> None:
        if not self._enabled:
            return
        now = time.monotonic()
        if not force and self._shown and now - self._last < 0.5:
            return
        self._last = now
        self._shown = True
        self._stream.write(f"\rcreditsim: {done}/{self._total} scenarios")
        self._stream.flush()

    def close(self, done: Optional[int]) -> None:
        if not self._enabled:
            return
        if done is not None:
            self.show(done, force=True)
        if self._shown:
            self._stream.write("\n")
            self._stream.flush()
