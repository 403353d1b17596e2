"""Running a portfolio and reading its results."""

from __future__ import annotations

import json
import math
import numbers
import operator
import os
import pathlib
import warnings
from typing import Any, Callable, NamedTuple, Optional, SupportsFloat, Union

import numpy as np
import numpy.typing as npt
import pandas as pd

from . import _creditsim, _report_html
from ._creditsim import Error
from ._portfolio import Portfolio, as_portfolio

_RATING_NAMES = np.array(["inactive", "AAA", "AA", "A", "BBB", "BB", "B", "CCC", "D"], dtype=object)
# Kinds as assets.csv writes them; other codes are written as numbers.
_KIND_NAMES = {1: "senior", 8: "subordinated", 16: "loan", 24: "secured", 33: "market1", 34: "market2"}

ProgressArgument = Union[None, bool, Callable[[int, int], Optional[bool]]]


class Cancelled(RuntimeError):
    """A run was cancelled before its first scenario: there is nothing to report."""


class Estimate(NamedTuple):
    """A risk figure with its 95 % Monte Carlo confidence interval.

    An end the scenarios cannot bound is None, and so are both ends of an ES
    interval whose tail holds fewer than 20 scenarios; `reliable` is False
    then, and the figure is an indication only."""

    level: float  # confidence level as a fraction: 0.99
    value: float
    low: Optional[float]
    high: Optional[float]
    reliable: bool


def _argument_error(message: str) -> Error:
    error = Error(message)
    error.problems = [message]
    return error


def _whole(name: str, value: Any, low: int, high: int) -> Optional[int]:
    if value is None:
        return None
    try:
        number = operator.index(value)
    except TypeError:
        raise _argument_error(f"{name} must be a whole number from {low} to {high}, not {value!r}") from None
    if not low <= number <= high:
        raise _argument_error(f"{name} must be a whole number from {low} to {high}, not {number}")
    return number


# A level in per cent (99, 97.5) is read as one from here on; below, a number of 1 or more could be a
# fraction or per cent (is 1 a 100 % or a 1 % level?), so it is refused.
_LOWEST_PER_CENT = 50


def _basis_points(level: Any) -> int:
    """0.99 (or 99 per cent) as 9900: a confidence level of whole basis points as a fraction in (0, 1), or
    in per cent from 50 to 100. Any real number serves (a numpy scalar too), within its own precision:
    numpy.float32(0.99) is 0.99."""
    if isinstance(level, (bool, np.bool_, str, bytes)) or not hasattr(level, "__float__"):
        raise TypeError(f"level must be a number such as 0.99, not {type(level).__name__}")
    value = float(level)
    scale = 100 if _LOWEST_PER_CENT <= value < 100 else 1
    if 1 <= value < _LOWEST_PER_CENT:
        raise ValueError(f"level {level} could be a fraction or per cent: give the confidence level as a fraction in "
                         "(0, 1), such as 0.99 for 99 %")
    if not 0 < value / scale < 1:
        raise ValueError(f"level {level} is not a confidence level of whole basis points in (0, 1): give it as a "
                         "fraction, such as 0.99 for 99 % (or 0.975, 0.999)")
    # The whole basis points the level stands for: those within half a step of the level's own type (a
    # float32 holds 0.99 as 0.99000001), and of these the roundest, which is what a float16 was given as.
    precision = level.dtype.type if isinstance(level, np.floating) else np.float64
    half_step = max(1e-6, float(np.spacing(precision(abs(value)))) / 2 * 10000 / scale)
    exact = value / scale * 10000
    candidates = range(max(1, math.ceil(exact - half_step)), min(9999, math.floor(exact + half_step)) + 1)
    if not candidates:
        raise ValueError(f"level {level} is not a confidence level of whole basis points, such as 0.99, 0.975 "
                         "or 0.999")
    trailing_zeros = lambda c: len(str(c)) - len(str(c).rstrip("0"))
    return min(candidates, key=lambda c: (-trailing_zeros(c), abs(c - exact)))


class RunResult:
    """The results of one portfolio run: the figures of ``creditsim run``.

    ``summary`` holds what summary.json holds, ``scenario_pnl`` every
    scenario's P&L, ``contributions`` and ``tail_scenarios`` the tables of
    contributions.csv and tail_scenarios.csv, ``breakdown`` the breakdowns
    by issuer, sector and rating grade; ``var`` and ``es`` give a
    figure with its 95 % interval at any level. ``write`` writes the files
    ``creditsim run --out`` writes.
    """

    def __init__(self, portfolio: Portfolio, native: _creditsim._PortfolioRun):
        self._portfolio = portfolio
        self._native = native
        self._summary_json = native.summary_json()
        self._tables: dict[str, pd.DataFrame] = {}

    @property
    def portfolio(self) -> Portfolio:
        return self._portfolio

    @property
    def seed(self) -> int:
        """The seed the run used: with the same portfolio, options and shards it repeats the run."""
        return self._native.seed

    @property
    def scenarios(self) -> int:
        """Completed scenarios (fewer than requested when cancelled or stopped at the generator's period)."""
        return self._native.scenarios

    @property
    def scenarios_requested(self) -> int:
        return self._native.scenarios_requested

    @property
    def tail_size(self) -> int:
        return self._native.tail_size

    @property
    def cancelled(self) -> bool:
        """True when the run was cancelled: the figures cover the completed scenarios only."""
        return self._native.cancelled

    @property
    def stopped_at_period(self) -> bool:
        """True when the run stopped before the random generator's values would repeat."""
        return self._native.stopped_at_period

    @property
    def summary(self) -> dict[str, Any]:
        """The content of summary.json (a new dict on each access)."""
        summary: dict[str, Any] = json.loads(self._summary_json)
        return summary

    @property
    def scenario_pnl(self) -> "npt.NDArray[np.float64]":
        """Every completed scenario's P&L, in scenario order (a read-only view of the run's array)."""
        return self._native.scenario_pnl()

    def scenario_log_weight(self) -> "npt.NDArray[np.float64]":
        """An importance-sampled run's log-weight of every completed scenario (the log of its likelihood
        ratio, by which every figure counts it), in scenario order; empty for a plain run."""
        return self._native.scenario_log_weight()

    @property
    def contributions(self) -> pd.DataFrame:
        """contributions.csv: per position its kind (``kind`` by name as assets.csv writes it, ``kind_code``),
        its ES contribution and marginal VaR at each level (columns ``es_contribution_9900``,
        ``marginal_var_9900``, ...; NaN where the tail is too small)."""
        if "contributions" not in self._tables:
            positions = self._portfolio_positions()
            codes = positions["kind"]
            frame = pd.DataFrame({"asset": positions["id"], "issuer": positions["issuer"],
                                  "kind": [_KIND_NAMES.get(int(code), str(int(code))) for code in codes],
                                  "kind_code": codes, "value": positions["value"]})
            for level in self._native.contributions():
                frame[f"es_contribution_{level['level']}"] = level["es_contribution"]
                frame[f"marginal_var_{level['level']}"] = level["marginal_var"]
            self._tables["contributions"] = frame
        return self._tables["contributions"].copy()

    @property
    def tail_scenarios(self) -> pd.DataFrame:
        """tail_scenarios.csv: the worst scenarios kept, worst first, with the spread multiplier, every
        position's P&L (``pnl:ID``) and every issuer's new rating (``rating:ID``, 'D' for default); an
        importance-sampled run's also with each scenario's index (``scenario``) and ``log_weight``."""
        if "tail_scenarios" not in self._tables:
            tail = self._native.tail()
            positions = self._portfolio_positions()
            issuers = self._portfolio_issuers()
            count = len(tail["pnl"])
            columns = {"rank": np.arange(1, count + 1)}
            if "log_weight" in tail:  # an importance-sampled run: each kept scenario's index and log-weight
                columns.update(scenario=tail["scenario"], pnl=tail["pnl"], log_weight=tail["log_weight"])
            else:
                columns["pnl"] = tail["pnl"]
            columns["spread_multiplier"] = tail["spread_multiplier"]
            head = pd.DataFrame(columns)
            pnl = pd.DataFrame(np.array(tail["asset_pnl"]), columns=["pnl:" + i for i in positions["id"]])
            ratings = pd.DataFrame(_RATING_NAMES[np.asarray(tail["rating"], dtype=np.intp)],
                                   columns=["rating:" + i for i in issuers["id"]])
            self._tables["tail_scenarios"] = pd.concat([head, pnl, ratings], axis=1)
        return self._tables["tail_scenarios"].copy()

    def breakdown(self, by: str = "sector") -> pd.DataFrame:
        """summary.json's breakdown by ``"issuer"``, ``"sector"`` or ``"rating"`` (the issuer's current grade):
        per group its ``name``, ``exposure`` (current value), ``expected_loss`` and ES contribution at each
        level (``es_contribution_9900``, ...), in the report's order; market-factor positions are the group
        "market factors". NaN where a figure is missing (a level without contributions; expected loss of a
        cancelled run)."""
        if by not in ("issuer", "sector", "rating"):
            raise ValueError(f"by must be 'issuer', 'sector' or 'rating', not {by!r}")
        entries = self.summary["breakdowns"][by]
        nan = lambda value: math.nan if value is None else value
        frame = pd.DataFrame({"name": [e["name"] for e in entries],
                              "exposure": [e["exposure"] for e in entries],
                              "expected_loss": [nan(e["expected_loss"]) for e in entries]})
        for level in self.summary["levels"]:
            key = json.dumps(level["level"])
            frame[f"es_contribution_{_basis_points(level['level'])}"] = [
                nan(e["es_contribution"][key]) for e in entries]
        return frame

    def _portfolio_positions(self) -> pd.DataFrame:
        return self._portfolio._derived_frame("positions")

    def _portfolio_issuers(self) -> pd.DataFrame:
        return self._portfolio._derived_frame("issuers")

    def var(self, level: SupportsFloat = 0.99) -> Estimate:
        """VaR at `level` (a fraction of whole basis points: 0.99, 0.975; or per cent from 50 to 100: 99)
        with its order-statistic 95 % interval; a loss is positive."""
        basis_points = _basis_points(level)
        figures = self._native.level_figures(basis_points)
        return Estimate(basis_points / 10000, figures["var"], figures["var_low"], figures["var_high"],
                        figures["reliable"])

    def es(self, level: SupportsFloat = 0.99) -> Estimate:
        """Expected shortfall at `level` (as for `var`: 0.99, or 99 per cent) with its 95 % interval from a
        studentised bootstrap of the tail (the report's)."""
        basis_points = _basis_points(level)
        figures = self._native.level_figures(basis_points)
        return Estimate(basis_points / 10000, figures["es"], figures["es_low"], figures["es_high"],
                        figures["reliable"])

    def write(self, directory: Union[str, "os.PathLike[str]"]) -> pathlib.Path:
        """Writes summary.json, scenario_pnl.csv, tail_scenarios.csv, contributions.csv and report.html as
        ``creditsim run --out DIRECTORY`` does: into a temporary directory that then replaces `directory`
        as a whole. Refuses (creditsim.Error, nothing written) a directory that is neither new, empty nor an
        earlier run's output, or that is, holds or lies inside the portfolio's directory."""
        return pathlib.Path(self._native.write(os.fspath(directory)))

    def __repr__(self) -> str:
        return self._native.terminal_summary().rstrip("\n")

    def _repr_html_(self) -> str:
        return _report_html.render(self.summary)


def run_portfolio(portfolio_or_path: Union[Portfolio, str, "os.PathLike[str]"], *,
                  scenarios: Optional[int] = None, seed: Optional[int] = None, tail: Optional[int] = None,
                  shards: Optional[int] = None, threads: Optional[int] = None,
                  progress: ProgressArgument = None, engine: str = "fast", generator: Optional[str] = None,
                  copula: Optional[str] = None, dof: Optional[float] = None,
                  importance_sampling: Optional[bool] = None) -> RunResult:
    """Runs a portfolio as ``creditsim run`` does: the same library call, so the same portfolio, seed and
    options give the same figures to the last bit.

    `scenarios`, `seed`, `tail` and `generator` override the portfolio's settings. `generator`:
    "philox" (the counter-based generator, the default unless the portfolio's settings say otherwise)
    or "lcg15" (the 15-bit generator of ``creditsim.simulate``). `shards` runs it as that many shards on
    `threads` threads: with philox the result is the same for every shard count, with lcg15 it
    depends on the seed and the shards; never on the threads. `progress`: True for a progress bar, or a callable receiving
    ``(done, total)`` that may return True to cancel; a cancelled run reports its completed scenarios
    (``RunResult.cancelled``). Ctrl-C stops the run and raises KeyboardInterrupt.

    `copula` ("gaussian" or "t") and `dof` (the t copula's degrees of freedom, from 0.11 to 1e6)
    override the portfolio's ``[simulation] copula`` and ``dof``; the t copula needs the philox generator.

    `importance_sampling` (default: the portfolio's ``[simulation] importance_sampling``): a short plain
    pilot chooses a shift of the model's normals, the scenarios are drawn from a mixture of the shifted
    and the plain model, and every figure weights each scenario by its likelihood ratio
    (``RunResult.scenario_log_weight``); far tighter deep-tail figures for the same scenarios. Needs
    the philox generator.
    """
    portfolio = as_portfolio(portfolio_or_path)
    scenarios = _whole("scenarios", scenarios, 1, 2**31 - 1)
    seed = _whole("seed", seed, 0, 2**32 - 1)
    tail = _whole("tail", tail, 1, 32767)
    shards = _whole("shards", shards, 1, 4096)
    threads = _whole("threads", threads, 1, 1024)
    # The library checks the values and how they go together, with the portfolio's settings (as for the
    # program), naming these keywords; here only what the binding could not take or would take otherwise.
    if copula is not None and not isinstance(copula, str):
        raise _argument_error(f'copula must be "gaussian" or "t", not {copula!r}')
    if dof is not None:
        if isinstance(dof, bool) or not isinstance(dof, numbers.Real):
            raise _argument_error(f"dof must be a number from 0.11 to 1e6, not {dof!r}")
        dof = float(dof)
    if importance_sampling is not None and not isinstance(importance_sampling, bool):
        raise _argument_error(f"importance_sampling must be True or False, not {importance_sampling!r}")
    if threads is not None and shards is None:
        raise _argument_error("threads apply to a sharded run: give shards as well")
    native = _creditsim._run_portfolio(portfolio._compiled(), scenarios=scenarios, tail=tail, seed=seed,
                                       shards=shards or 0, threads=threads or 0, engine=engine,
                                       generator=generator, copula=copula, dof=dof,
                                       importance_sampling=importance_sampling, progress=progress)
    if not native.has_report:
        raise Cancelled(f"cancelled before the first scenario; nothing to report (seed {native.seed})")
    if native.stopped_at_period:
        warnings.warn(native.period_stop_message(), RuntimeWarning, stacklevel=2)
    return RunResult(portfolio, native)
