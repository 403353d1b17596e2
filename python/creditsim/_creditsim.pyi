# Type stubs of the extension module. The public API is re-exported by the
# package; see __init__.pyi.

from typing import Any, Callable, Mapping, Optional, Union

import numpy as np
import numpy.typing as npt

__version__: str

class Error(ValueError):
    problems: list[str]

class Outcome:
    """What a simulation did: its seed, the scenarios it completed, and whether it stopped early."""

    @property
    def seed(self) -> int: ...
    @property
    def scenarios_run(self) -> int: ...
    @property
    def cancelled(self) -> bool: ...
    @property
    def period_reached(self) -> bool: ...

# A callable receiving (done, total) at each progress check; a true result cancels the run.
_ProgressCallable = Callable[[int, int], Optional[bool]]

def correl(
    correlation: npt.NDArray[np.float64],
    *,
    out: Optional[npt.NDArray[np.float64]] = None,
    allow_invalid: bool = False,
) -> npt.NDArray[np.float64]: ...
def simulate(
    case: Mapping[str, Any],
    *,
    seed: Optional[int] = None,
    engine: str = "fast",
    shards: Optional[int] = None,
    threads: Optional[int] = None,
    progress: Union[None, bool, _ProgressCallable] = None,
) -> Outcome: ...
