"""Portfolios: read from a directory, or built from pandas DataFrames."""

from __future__ import annotations

import copy
import os
from collections.abc import Mapping
from typing import Any, Optional, Union

import pandas as pd

from . import _creditsim, _tables
from ._creditsim import Error

GRADES = ["AAA", "AA", "A", "BBB", "BB", "B", "CCC"]
_TABLES = ("issuers", "positions", "spreads", "correlation", "sector_pairs", "transition", "thresholds")


def _error(problems: list[str]) -> Error:
    count = len(problems)
    heading = "invalid portfolio:" if count == 1 else f"invalid portfolio ({count} problems):"
    error = Error("\n  ".join([heading, *problems]))
    error.problems = list(problems)
    return error


def _frames(native: _creditsim._Portfolio) -> dict[str, Any]:
    """The inputs of a portfolio the library holds, as the package's frames."""
    columns = native.columns()
    ids = columns["issuers"]["id"]
    spreads = columns["spreads"]
    spread_frame = pd.DataFrame(spreads["values"], columns=spreads["tenors"])
    spread_frame.insert(0, "grade", spreads["grade"])
    spread_frame.insert(0, "class", spreads["class"])
    transition = columns["transition"]
    pairs = columns["sector_pairs"]
    return {
        "issuers": pd.DataFrame(columns["issuers"]),
        "positions": pd.DataFrame(columns["positions"]),
        "spreads": spread_frame,
        "correlation": pd.DataFrame(columns["correlation"], index=pd.Index(ids, name="id"), columns=ids),
        "thresholds": pd.DataFrame(columns["thresholds"], index=pd.Index(GRADES, name="from"), columns=GRADES),
        "transition": None if transition is None else
        pd.DataFrame(transition, index=pd.Index(GRADES, name="from"), columns=GRADES + ["D"]),
        "sector_pairs": None if pairs is None else pd.DataFrame(pairs),
        "settings": columns["settings"],
    }


class Portfolio:
    """A credit portfolio: issuers, positions, correlation, migration,
    spread curves and the run settings.

    Build one from DataFrames laid out as the files of a portfolio directory
    (docs/portfolio-format.md), so that a table read with
    ``pandas.read_csv`` serves as it is::

        Portfolio(issuers=..., positions=..., spreads=..., transition=...,
                  correlation=..., settings={"recovery": {...}, ...})

    ``positions`` is the assets table. Give the correlation either as a
    matrix (``correlation``: the file's layout, or a square frame indexed by
    issuer id) or as the sector model (``settings["correlation"]`` with
    ``within_sector`` and ``between_sectors``, and optionally
    ``sector_pairs``); the migration as ``transition`` or ``thresholds``.
    ``settings`` is shaped like portfolio.toml without its ``[files]``.

    The frames are copied: a portfolio does not change. ``replace`` builds a
    changed one. Nothing is checked until ``check`` or a run: ``check``
    lists the problems, a run raises ``creditsim.Error`` with them, each as
    ``table:row: what`` (``positions:3`` is the third row).
    """

    def __init__(self, *, issuers: pd.DataFrame, positions: pd.DataFrame, spreads: pd.DataFrame,
                 settings: Mapping[str, Any], correlation: Optional[pd.DataFrame] = None,
                 sector_pairs: Optional[pd.DataFrame] = None, transition: Optional[pd.DataFrame] = None,
                 thresholds: Optional[pd.DataFrame] = None):
        given = {"issuers": issuers, "positions": positions, "spreads": spreads, "correlation": correlation,
                 "sector_pairs": sector_pairs, "transition": transition, "thresholds": thresholds}
        for name, frame in given.items():
            required = name in ("issuers", "positions", "spreads")
            if (frame is not None or required) and not isinstance(frame, pd.DataFrame):
                raise TypeError(f"{name} must be a pandas DataFrame, not {type(frame).__name__}")
        if not isinstance(settings, Mapping):
            raise TypeError(f"settings must be a mapping shaped like portfolio.toml, not {type(settings).__name__}")
        self._given: dict[str, Optional[pd.DataFrame]] = {
            name: None if frame is None else frame.copy() for name, frame in given.items()}
        self._settings = copy.deepcopy(dict(settings))
        self._native: Optional[_creditsim._Portfolio] = None
        self._derived: Optional[dict[str, Any]] = None

    @classmethod
    def _from_native(cls, native: _creditsim._Portfolio) -> "Portfolio":
        frames = _frames(native)
        sector_model = frames["settings"].get("correlation") is not None
        portfolio = cls(
            issuers=frames["issuers"], positions=frames["positions"], spreads=frames["spreads"],
            settings=frames["settings"],
            correlation=None if sector_model else frames["correlation"],
            sector_pairs=frames["sector_pairs"], transition=frames["transition"],
            thresholds=frames["thresholds"] if frames["transition"] is None else None)
        portfolio._native = native
        portfolio._derived = frames
        return portfolio

    def _compiled(self) -> _creditsim._Portfolio:
        """The library's portfolio, read from the frames' texts once."""
        if self._native is None:
            problems, settings, tables = _tables.portfolio_texts(self._given, self._settings)
            if problems:
                raise _error(problems)
            self._native = _creditsim._parse_portfolio(settings, tables)
        return self._native

    def _derived_frame(self, name: str) -> pd.DataFrame:
        if self._derived is None:
            self._derived = _frames(self._compiled())
        return self._derived[name].copy()

    def _given_frame(self, name: str) -> Optional[pd.DataFrame]:
        frame = self._given[name]
        return None if frame is None else frame.copy()

    @property
    def issuers(self) -> pd.DataFrame:
        """Issuers: id, rating (grade or 'inactive'), sector."""
        return self._given_frame("issuers")

    @property
    def positions(self) -> pd.DataFrame:
        """Positions (the assets table): id, issuer, kind, face, value, spread, duration, maturity or the
        tenor rows and weight."""
        return self._given_frame("positions")

    @property
    def spreads(self) -> pd.DataFrame:
        """Spread curves in basis points: class, grade, one column per tenor."""
        return self._given_frame("spreads")

    @property
    def correlation(self) -> pd.DataFrame:
        """The issuer correlation matrix, indexed by issuer id both ways (expanded from the sector model
        when the portfolio gives one)."""
        given = self._given_frame("correlation")
        return given if given is not None else self._derived_frame("correlation")

    @property
    def sector_pairs(self) -> Optional[pd.DataFrame]:
        """The sector model's pair table (sector_a, sector_b, correlation), if any."""
        return self._given_frame("sector_pairs")

    @property
    def transition(self) -> Optional[pd.DataFrame]:
        """The one-year transition matrix, when the migration was given as one."""
        return self._given_frame("transition")

    @property
    def thresholds(self) -> pd.DataFrame:
        """T(from, k), the probability of ending worse than grade k, as the simulation reads it."""
        given = self._given_frame("thresholds")
        return given if given is not None else self._derived_frame("thresholds")

    @property
    def settings(self) -> dict[str, Any]:
        """The settings, shaped like portfolio.toml without [files] (a copy)."""
        return copy.deepcopy(self._settings)

    @property
    def directory(self) -> Optional[str]:
        """The directory the portfolio was read from; None when it was built in memory."""
        return (self._native.directory or None) if self._native is not None else None

    def check(self) -> list[str]:
        """Every problem of the portfolio as ``file:line: what`` (``table:row: what`` for frames), the
        correlation matrix's factorisation included; empty when it can be run."""
        try:
            self._compiled().check_factor()
        except Error as error:
            return list(getattr(error, "problems", None) or [str(error)])
        return []

    @property
    def warnings(self) -> list[str]:
        """What was accepted but deserves a look, as ``file:line: what`` (a market-factor position that
        names an issuer); the portfolio runs all the same."""
        return list(self._compiled().warnings)

    def replace(self, **changes: Any) -> "Portfolio":
        """A portfolio with some inputs replaced, e.g. ``p.replace(positions=bigger)``.

        ``transition`` replaces ``thresholds`` and the other way round; a ``correlation`` matrix replaces
        the sector model (and its pairs) unless ``settings`` are given too.
        """
        unknown = set(changes) - set(_TABLES) - {"settings"}
        if unknown:
            raise TypeError(f"replace() got unknown inputs: {', '.join(sorted(unknown))}")
        inputs: dict[str, Any] = {name: self._given[name] for name in _TABLES}
        inputs["settings"] = self.settings
        if "transition" in changes:
            inputs["thresholds"] = None
        if "thresholds" in changes:
            inputs["transition"] = None
            inputs["settings"].pop("migration", None)
        if "correlation" in changes and "settings" not in changes:
            inputs["settings"].pop("correlation", None)
            inputs["sector_pairs"] = None
        inputs.update(changes)
        return Portfolio(**inputs)

    def __repr__(self) -> str:
        where = self.directory or "in memory"
        issuers, positions = self._given["issuers"], self._given["positions"]
        assert issuers is not None and positions is not None  # required by the constructor
        return f"<creditsim.Portfolio ({where}): {len(issuers)} issuers, {len(positions)} positions>"


def load_portfolio(directory: Union[str, "os.PathLike[str]"]) -> Portfolio:
    """Reads a portfolio directory (portfolio.toml and its tables).

    Raises creditsim.Error listing every problem of every file as ``file:line: what`` in ``.problems``.
    The tables hold the values as the simulation reads them: ratings as grades, kinds as codes, the
    transition matrix in probabilities, maturities with their tenor rows.
    """
    return Portfolio._from_native(_creditsim._load_portfolio(os.fspath(directory)))


def as_portfolio(portfolio_or_path: Union[Portfolio, str, "os.PathLike[str]"]) -> Portfolio:
    if isinstance(portfolio_or_path, Portfolio):
        return portfolio_or_path
    if isinstance(portfolio_or_path, (str, os.PathLike)):
        return load_portfolio(portfolio_or_path)
    raise TypeError(f"expected a Portfolio or a portfolio directory, not {type(portfolio_or_path).__name__}")


__all__ = ["Portfolio", "load_portfolio"]
