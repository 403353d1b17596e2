"""A portfolio held in DataFrames, written as the texts of its files.

The C++ readers that check a portfolio directory read these texts too, so an
in-memory portfolio passes exactly the checks a directory does. Numbers are
written in their shortest round-trip form: the readers get back the very
doubles the frames hold. A problem found here, before the readers, names the
table and its row as theirs do (``positions:3`` is the third row).
"""

from __future__ import annotations

import json
import math
import re
from collections.abc import Mapping
from typing import Any, Optional

import numpy as np
import pandas as pd

# The names the tables are given under in the settings' [files]; problems
# use them, so they are the keyword arguments of Portfolio.
TABLE_FILES = {
    "issuers": "issuers",
    "positions": "assets",
    "spreads": "spreads",
    "transition": "transition",
    "thresholds": "thresholds",
    "correlation": "correlation",
}
SECTOR_PAIRS = "sector_pairs"
# Tables whose header names are data (issuer ids, tenors): their reader
# splits lines on commas and does not interpret quotes.
_WIDE_TABLES = {"correlation", "spreads"}


def _is_missing(value: Any) -> bool:
    if value is None or value is pd.NA or value is pd.NaT:
        return True
    return isinstance(value, float) and math.isnan(value)


def _cell(value: Any) -> str:
    """A cell's text as a CSV file would hold it; empty for NaN and None."""
    if isinstance(value, np.generic):
        value = value.item()
    if _is_missing(value):
        return ""
    if isinstance(value, float):
        return repr(value)  # shortest round trip; 'inf' is refused by the reader
    return str(value)


def _column_texts(column: pd.Series) -> list[str]:
    values = column.tolist()
    # numpy's own dtypes hold no NA but NaN; pandas' extension dtypes
    # (nullable Int64, strings) go cell by cell.
    if isinstance(column.dtype, np.dtype) and column.dtype.kind == "f":
        return ["" if v != v else repr(v) for v in values]
    if isinstance(column.dtype, np.dtype) and column.dtype.kind in "iu":
        return [str(v) for v in values]
    return [_cell(v) for v in values]


def _lone_surrogate(text: str) -> Optional[str]:
    """Why `text` cannot be written as a file's text, or None: a lone surrogate ('\\ud800', or what
    errors="surrogateescape" makes of a byte that is not UTF-8) has no UTF-8 form."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError as error:
        return f"a lone surrogate ({text[error.start]!r}) at character {error.start}, which has no UTF-8 form"
    return None


def _shown(text: str) -> str:
    """`text` for a message, with any lone surrogate written as its escape."""
    return text.encode("utf-8", "backslashreplace").decode("utf-8")


def _quoted(text: str) -> str:
    # A line starting with '#' is a comment to the reader, so a first cell
    # such as '#12' is quoted along with any cell holding a comma or quote.
    if "," in text or '"' in text or text.startswith("#"):
        return '"' + text.replace('"', '""') + '"'
    return text


class _TableWriter:
    def __init__(self, name: str, problems: list[str]):
        self.name = name
        self.problems = problems

    def check(self, row: int, column: str, text: str, wide: bool) -> None:
        where = f"{self.name}:{row}" if row else self.name
        surrogate = _lone_surrogate(text)
        column = _shown(column)
        if surrogate:
            self.problems.append(f"{where}: column {'name ' if not row else ''}'{column}' holds {surrogate}")
        elif "\n" in text or "\r" in text or "\0" in text:
            self.problems.append(f"{where}: column '{column}' holds a line break or NUL, which a table cannot hold")
        elif wide and "," in text:
            self.problems.append(f"{where}: '{text}' in column '{column}' holds a comma, which this table cannot hold")

    def text(self, header: list[str], columns: list[list[str]], wide: bool) -> str:
        for name in header:
            self.check(0, name, name, wide)
        for c, texts in enumerate(columns):
            for row, text in enumerate(texts, start=1):
                self.check(row, header[c], text, wide)
        quote = (lambda t: t) if wide else _quoted
        lines = [",".join(quote(name) for name in header)]
        lines.extend(",".join(quote(text) for text in row) for row in zip(*columns))
        return "\n".join(lines) + "\n"


def _with_index_as_column(frame: pd.DataFrame) -> pd.DataFrame:
    # A frame indexed by a column of the file (issuers by id, a transition
    # matrix by 'from') has that column back; a plain row number is dropped.
    if isinstance(frame.index, pd.RangeIndex) and frame.index.name is None:
        return frame
    return frame.reset_index()


def _fixed_table(name: str, frame: pd.DataFrame, problems: list[str]) -> str:
    frame = _with_index_as_column(frame)
    header = [str(c) for c in frame.columns]
    columns = [_column_texts(frame.iloc[:, c]) for c in range(frame.shape[1])]
    return _TableWriter(name, problems).text(header, columns, wide=False)


def _correlation_table(frame: pd.DataFrame, problems: list[str]) -> str:
    # The file's layout (an 'id' column, then one column per issuer) or a
    # square frame indexed by issuer id.
    if "id" in frame.columns:
        ids, values = frame["id"], frame.drop(columns="id")
    else:
        ids, values = pd.Series(frame.index), frame
    header = ["id"] + [_cell(c) for c in values.columns]
    columns = [_column_texts(pd.Series(ids).reset_index(drop=True))]
    columns += [_column_texts(values.iloc[:, c]) for c in range(values.shape[1])]
    return _TableWriter("correlation", problems).text(header, columns, wide=True)


def _spreads_table(frame: pd.DataFrame, problems: list[str]) -> str:
    # The file's layout: class, grade, then one column per tenor in order.
    frame = _with_index_as_column(frame)
    leading = [c for c in ("class", "grade") if c in frame.columns]
    tenors = [c for c in frame.columns if c not in leading]
    header = [str(c) for c in leading] + [_cell(c) for c in tenors]
    columns = [_column_texts(frame[c]) for c in leading + tenors]
    return _TableWriter("spreads", problems).text(header, columns, wide=True)


_BARE_KEY = re.compile(r"[A-Za-z0-9_-]+")


def _toml_key(key: str) -> str:
    return key if _BARE_KEY.fullmatch(key) else json.dumps(key, ensure_ascii=False)


def _toml_value(value: Any) -> Optional[str]:
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if math.isnan(value):
            return "nan"
        if math.isinf(value):
            return "inf" if value > 0 else "-inf"
        return repr(value)
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    return None


def settings_text(settings: Mapping[str, Any], files: Mapping[str, str], pairs: Optional[str],
                  problems: list[str]) -> str:
    """The text of a settings file for these settings and table names.

    `settings` is shaped like portfolio.toml (``{"recovery": {"mean_a": 0.5,
    ...}, ...}``); a key whose value is None is left out (its default
    applies). Keys the reader does not know are written and reported by it.
    """
    if "files" in settings:
        problems.append("settings: [files] names the files of a portfolio directory; "
                        "give the tables as arguments of Portfolio instead")
    correlation = settings.get("correlation")
    if isinstance(correlation, Mapping) and "pairs" in correlation:
        problems.append("settings: [correlation] pairs names a file; give the pair table as sector_pairs")
    def check_text(where: str, text: str) -> None:
        surrogate = _lone_surrogate(text)
        if surrogate:
            problems.append(f"settings: {_shown(where)} holds {surrogate}")

    lines: list[str] = []
    tables: list[tuple[str, Mapping[str, Any]]] = []
    for name, value in settings.items():
        check_text(f"the name '{name}'", str(name))
        if isinstance(value, str):
            check_text(str(name), value)
        if isinstance(value, Mapping):
            tables.append((str(name), value))
        elif value is not None:
            text = _toml_value(value)
            if text is None:
                problems.append(f"settings: {name} must be a table of settings or a number or text, "
                                f"not {type(value).__name__}")
            else:
                lines.append(f"{_toml_key(str(name))} = {text}")
    tables = [t for t in tables if t[0] != "files"]
    tables.append(("files", dict(files)))
    if pairs is not None:
        tables = [(n, {**t, "pairs": pairs}) if n == "correlation" else (n, t) for n, t in tables]
    for name, table in tables:
        lines.append(f"[{_toml_key(name)}]")
        for key, value in table.items():
            check_text(f"[{name}] the name '{key}'", str(key))
            if isinstance(value, str):
                check_text(f"[{name}] {key}", value)
            if value is None:
                continue
            text = _toml_value(value)
            if text is None:
                problems.append(f"settings: [{name}] {key} must be a number, a text or true/false, "
                                f"not {type(value).__name__}")
                continue
            lines.append(f"{_toml_key(str(key))} = {text}")
    return "\n".join(lines) + "\n"


def portfolio_texts(tables: Mapping[str, Optional[pd.DataFrame]], settings: Mapping[str, Any]
                    ) -> tuple[list[str], str, dict[str, str]]:
    """The problems found here, the settings text and the tables' texts."""
    problems: list[str] = []
    if (tables.get("transition") is None) == (tables.get("thresholds") is None):
        problems.append("give exactly one of transition (a transition matrix) and thresholds")
    sector_model = settings.get("correlation") is not None
    if (tables.get("correlation") is not None) == sector_model:
        problems.append("give the correlation either as a matrix (correlation) or as the sector model "
                        "(settings['correlation'] with within_sector and between_sectors), exactly one of the two")
    if tables.get(SECTOR_PAIRS) is not None and not sector_model:
        problems.append("sector_pairs belong to the sector model: settings['correlation'] is needed with them")

    texts: dict[str, str] = {}
    files: dict[str, str] = {}
    for name, file_key in TABLE_FILES.items():
        frame = tables.get(name)
        if frame is None:
            continue
        files[file_key] = name
        if name == "correlation":
            texts[name] = _correlation_table(frame, problems)
        elif name in _WIDE_TABLES:
            texts[name] = _spreads_table(frame, problems)
        else:
            texts[name] = _fixed_table(name, frame, problems)
    pairs = tables.get(SECTOR_PAIRS)
    if pairs is not None:
        texts[SECTOR_PAIRS] = _fixed_table(SECTOR_PAIRS, pairs, problems)
    text = settings_text(settings, files, SECTOR_PAIRS if pairs is not None else None, problems)
    return problems, text, texts
