"""Portfolios from a directory and from DataFrames: the tables they show,
the problems they report (file:line, or table:row for frames), and that a
portfolio built in memory runs exactly as the directory it was read from."""

import os
import pathlib
import shutil
import tomllib

import numpy as np
import pandas as pd
import pytest

import creditsim

SAMPLE = pathlib.Path(os.environ["CREDITSIM_SOURCE_DIR"]) / "examples" / "sample-portfolio"


@pytest.fixture(scope="module")
def loaded():
    return creditsim.load_portfolio(SAMPLE)


def test_the_sample_shows_its_tables(loaded):
    assert loaded.directory == str(SAMPLE)
    assert loaded.issuers.shape == (300, 3)
    assert list(loaded.positions.columns) == ["id", "issuer", "kind", "face", "value", "spread", "duration",
                                              "maturity", "tenor_low", "tenor_high", "tenor_weight"]
    assert loaded.positions.shape == (3000, 11)
    correlation = loaded.correlation
    assert correlation.shape == (300, 300)
    assert (correlation.to_numpy() == correlation.to_numpy().T).all() and (np.diag(correlation) == 1).all()
    assert loaded.transition.shape == (7, 8)
    np.testing.assert_allclose(loaded.transition.sum(axis=1), 1, atol=5e-4)  # probabilities
    assert loaded.thresholds.shape == (7, 7)
    assert loaded.thresholds.loc["CCC", "CCC"] == loaded.transition.loc["CCC", "D"]
    assert loaded.spreads.shape == (28, 2 + 7)
    assert len(loaded.sector_pairs) > 0
    assert loaded.settings["simulation"] == {"scenarios": 20000, "seed": 20040630}
    assert loaded.settings["portfolio"] == {"currency": "EUR m"}
    assert loaded.warnings == []
    assert loaded.check() == []
    # The tables are copies: changing one changes nothing in the portfolio.
    loaded.positions["value"] = 0
    assert loaded.positions["value"].sum() > 0


def test_a_bad_directory_names_each_file_and_line(tmp_path):
    book = shutil.copytree(SAMPLE, tmp_path / "book")
    assets = (book / "assets.csv").read_text().splitlines()
    assets[2] = assets[2].replace(assets[2].split(",")[1], "NOBODY", 1)
    (book / "assets.csv").write_text("\n".join(assets) + "\n")
    (book / "issuers.csv").write_text((book / "issuers.csv").read_text().replace("AUTO001,BBB", "AUTO001,Baa2"))
    with pytest.raises(creditsim.Error) as raised:
        creditsim.load_portfolio(book)
    assert isinstance(raised.value, ValueError)
    assert f"{book}/assets.csv:3: unknown issuer id 'NOBODY'" in raised.value.problems
    assert any(p.startswith(f"{book}/issuers.csv:2: rating 'Baa2'") for p in raised.value.problems)


def _with(frame, row, column, value):
    frame = frame.copy()
    frame.loc[frame.index[row], column] = value
    return frame


def test_frames_are_checked_like_files_naming_table_and_row(loaded):
    inputs = dict(issuers=loaded.issuers, positions=loaded.positions, spreads=loaded.spreads,
                  transition=loaded.transition, sector_pairs=loaded.sector_pairs, settings=loaded.settings)
    bad_recovery = loaded.settings
    bad_recovery["recovery"]["mean_a"] = 2
    cases = [
        ({"positions": _with(loaded.positions, 2, "issuer", "NOBODY")}, "positions:3: unknown issuer id 'NOBODY'"),
        ({"issuers": _with(loaded.issuers, 1, "rating", "Baa2")}, "issuers:2: rating 'Baa2' is not a grade"),
        ({"positions": _with(loaded.positions, 0, "id", "A\nB")}, "positions:1: column 'id' holds a line break"),
        ({"settings": bad_recovery}, "settings: [recovery] mean_a must be a number from 0 to 1"),
        ({"settings": {**loaded.settings, "files": {"issuers": "issuers.csv"}}}, "settings: [files] names the files"),
        ({"thresholds": loaded.thresholds}, "give exactly one of transition (a transition matrix) and thresholds"),
    ]
    for change, problem in cases:
        portfolio = creditsim.Portfolio(**{**inputs, **change})
        problems = portfolio.check()
        assert any(p.startswith(problem) for p in problems), (problem, problems)
        with pytest.raises(creditsim.Error) as raised:
            creditsim.run_portfolio(portfolio, scenarios=10)
        assert raised.value.problems == problems


def test_cells_a_file_could_not_hold_as_they_are_survive(loaded):
    # '#...' would start a comment line, a comma would split the cell.
    ids = {"AUTO001": "#AUTO001", "BANK002": "BANK,002"}
    issuers = loaded.issuers.replace({"id": ids})
    positions = loaded.positions.replace({"issuer": ids})
    portfolio = creditsim.Portfolio(issuers=issuers, positions=positions, spreads=loaded.spreads,
                                    transition=loaded.transition, sector_pairs=loaded.sector_pairs,
                                    settings=loaded.settings)
    assert portfolio.check() == []
    assert list(portfolio.correlation.index[:2]) == ["#AUTO001", "BANK,002"]


def _read_csv(name):
    # Python's own float parsing: the same doubles the library's reader makes.
    return pd.read_csv(SAMPLE / name, float_precision="round_trip")


def _frames_read_from_the_files():
    settings = tomllib.loads((SAMPLE / "portfolio.toml").read_text())
    del settings["files"], settings["correlation"]["pairs"]
    return creditsim.Portfolio(issuers=_read_csv("issuers.csv"), positions=_read_csv("assets.csv"),
                               spreads=_read_csv("spreads.csv"), transition=_read_csv("transition.csv"),
                               sector_pairs=_read_csv("sector-correlation.csv"), settings=settings)


def _matrix_and_thresholds(loaded):
    return loaded.replace(correlation=loaded.correlation, thresholds=loaded.thresholds)


@pytest.mark.parametrize("build", [_frames_read_from_the_files, _matrix_and_thresholds],
                         ids=["read_csv frames", "matrix and thresholds"])
def test_a_portfolio_in_memory_runs_as_its_directory(loaded, build):
    portfolio = build(loaded) if build is _matrix_and_thresholds else build()
    assert portfolio.directory is None
    from_memory = creditsim.run_portfolio(portfolio, scenarios=1500, seed=3)
    from_files = creditsim.run_portfolio(loaded, scenarios=1500, seed=3)
    assert np.array_equal(from_memory.scenario_pnl, from_files.scenario_pnl)
    memory_summary, files_summary = from_memory.summary, from_files.summary
    assert memory_summary["portfolio"] == "(in memory)"
    for summary in (memory_summary, files_summary):
        for varies in ("portfolio", "inputs_digest", "run_seconds"):
            del summary[varies]
        if build is _matrix_and_thresholds:  # the same model, given another way
            del summary["settings"]["correlation"], summary["settings"]["migration"]
    assert memory_summary == files_summary


@pytest.mark.parametrize("dropped, problem", [
    (["AUTO001"], "correlation: no column for issuer 'AUTO001'"),
    (slice(-7, None), "correlation: no column for 7 issuers: '{0}', '{1}', '{2}', '{3}', '{4}' and 2 more"),
], ids=["one", "several"])
def test_a_correlation_matrix_missing_issuers_names_them(loaded, dropped, problem):
    ids = list(loaded.issuers["id"])
    missing = dropped if isinstance(dropped, list) else ids[dropped]
    correlation = loaded.correlation.drop(index=missing, columns=missing)
    problems = loaded.replace(correlation=correlation).check()
    assert problems == [problem.format(*missing)]


def _in_settings(section, key, value):
    def change(loaded):
        settings = loaded.settings
        settings[section][key] = value
        return loaded.replace(settings=settings)
    return change


@pytest.fixture(scope="module")
def small_run(loaded):
    return creditsim.run_portfolio(loaded, scenarios=100, seed=1)


# Where a lone surrogate (text without a UTF-8 form) is given, and the one short problem naming it.
LONE_SURROGATES = [
    ("a cell", lambda p: p.replace(issuers=_with(p.issuers, 1, "sector", "Auto\udcfcs")),
     r"issuers:2: column 'sector' holds a lone surrogate ('\udcfc') at character 4, which has no UTF-8 form"),
    ("a column name", lambda p: p.replace(positions=p.positions.rename(columns={"face": "fa\ud800ce"})),
     r"positions: column name 'fa\ud800ce' holds a lone surrogate ('\ud800') at character 2"),
    ("an issuer id of the correlation", lambda p: p.replace(correlation=p.correlation.rename(
        columns={"AUTO001": "\ud800"})),
     r"correlation: column name '\ud800' holds a lone surrogate ('\ud800') at character 0"),
    ("a setting", _in_settings("portfolio", "currency", "\ud800"),
     r"settings: [portfolio] currency holds a lone surrogate ('\ud800') at character 0"),
    ("a setting's name", _in_settings("simulation", "see\ud800d", 3),
     r"settings: [simulation] the name 'see\ud800d' holds a lone surrogate ('\ud800') at character 3"),
]


@pytest.mark.parametrize("name, change, problem", LONE_SURROGATES, ids=[row[0] for row in LONE_SURROGATES])
def test_text_without_a_utf8_form_is_named_where_it_is(loaded, name, change, problem):
    portfolio = change(loaded)
    problems = portfolio.check()
    assert len(problems) == 1 and problems[0].startswith(problem), problems
    with pytest.raises(creditsim.Error) as raised:
        creditsim.run_portfolio(portfolio, scenarios=10)
    assert raised.value.problems == problems and len(str(raised.value)) < 200


TEXT_ARGUMENTS = [
    ("a directory", lambda run: creditsim.load_portfolio("/tmp/\ud800"), r"directory: '/tmp/\ud800' holds"),
    ("an output directory", lambda run: run.write("out\ud800"), r"directory: 'out\ud800' holds"),
    ("an engine", lambda run: creditsim.run_portfolio(SAMPLE, engine="fa\ud800st"), r"engine: 'fa\ud800st' holds"),
    ("a generator", lambda run: creditsim.run_portfolio(SAMPLE, generator="\ud800"), r"generator: '\ud800' holds"),
]


@pytest.mark.parametrize("name, call, problem", TEXT_ARGUMENTS, ids=[row[0] for row in TEXT_ARGUMENTS])
def test_a_text_argument_without_a_utf8_form_is_named(small_run, name, call, problem):
    with pytest.raises(creditsim.Error) as raised:
        call(small_run)
    assert str(raised.value).startswith(problem) and len(str(raised.value)) < 200
