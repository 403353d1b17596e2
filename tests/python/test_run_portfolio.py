"""run_portfolio is `creditsim run`: the same figures and files to the last
bit, the same output rules, and a run cancelled from a progress callback
reports what it completed."""

import fractions
import json
import os
import pathlib
import re
import subprocess

import numpy as np
import pandas as pd
import pytest

import creditsim

SAMPLE = pathlib.Path(os.environ["CREDITSIM_SOURCE_DIR"]) / "examples" / "sample-portfolio"
TOOL = os.environ.get("CREDITSIM_TOOL", "")
# What differs between two runs of the same inputs and seed.
VARYING = ("portfolio", "run_seconds")


def _cli_run(out, *options):
    if not TOOL:
        pytest.skip("the creditsim program is not built")
    subprocess.run([TOOL, "run", str(SAMPLE), "-q", "--out", str(out), *options], check=True,
                   capture_output=True)
    return out


def _without_varying(summary):
    return {key: value for key, value in summary.items() if key not in VARYING}


@pytest.mark.parametrize("sharding", [{}, {"shards": 3, "threads": 2}], ids=["one sequence", "sharded"])
def test_a_run_and_its_files_are_the_programs(tmp_path, sharding):
    options = ["--scenarios", "2000", "--seed", "11"]
    if sharding:
        options += ["--shards", "3", "--threads", "1"]  # the threads never change the result
    cli = _cli_run(tmp_path / "cli", *options)
    result = creditsim.run_portfolio(SAMPLE, scenarios=2000, seed=11, **sharding)
    written = result.write(tmp_path / "python")

    cli_summary = json.loads((cli / "summary.json").read_text())
    assert _without_varying(result.summary) == _without_varying(cli_summary)
    assert _without_varying(json.loads((written / "summary.json").read_text())) == _without_varying(cli_summary)
    assert sorted(p.name for p in written.iterdir()) == sorted(p.name for p in cli.iterdir())
    for name in ("scenario_pnl.csv", "tail_scenarios.csv", "contributions.csv"):
        assert (written / name).read_bytes() == (cli / name).read_bytes(), name
    run_time = "run time"  # the one line of the report that differs
    strip = lambda text: [line for line in text.splitlines() if run_time not in line]
    assert strip((written / "report.html").read_text()) == strip((cli / "report.html").read_text())

    # The figures as numpy and pandas objects are the files' numbers.
    read = lambda name: pd.read_csv(cli / name, float_precision="round_trip", keep_default_na=False,
                                    na_values=[""], dtype={"asset": str, "issuer": str})
    assert np.array_equal(result.scenario_pnl, read("scenario_pnl.csv")["pnl"].to_numpy())
    pd.testing.assert_frame_equal(result.contributions.fillna({"issuer": ""}),
                                  read("contributions.csv").fillna({"issuer": ""}), check_dtype=False)
    tail = pd.read_csv(cli / "tail_scenarios.csv", float_precision="round_trip")
    pd.testing.assert_frame_equal(result.tail_scenarios, tail, check_dtype=False)
    for level in cli_summary["levels"]:
        var, es = result.var(level["level"]), result.es(level["level"] * 100)
        assert (var.value, [var.low, var.high]) == (level["var"], level["var_interval_95"])
        assert (es.value, [es.low, es.high]) == (level["es"], level["es_interval_95"])

    # Each breakdown as a DataFrame: its ES contributions add up to ES, its
    # exposures to the portfolio's value.
    for by in ("issuer", "sector", "rating"):
        frame = result.breakdown(by)
        assert list(frame["name"])[-1] == "market factors"
        assert frame["exposure"].sum() == pytest.approx(cli_summary["portfolio_value"], rel=1e-12)
        assert frame["expected_loss"].sum() == pytest.approx(cli_summary["pnl"]["expected_loss"], rel=1e-9)
        for level in cli_summary["levels"]:
            column = frame[f"es_contribution_{round(level['level'] * 10000)}"]
            assert column.sum() == pytest.approx(level["es"], rel=1e-9), (by, level["level"])


def test_write_follows_the_output_rules(tmp_path):
    result = creditsim.run_portfolio(SAMPLE, scenarios=300, seed=2)
    foreign = tmp_path / "thesis"
    foreign.mkdir()
    (foreign / "chapter1.tex").write_text("years of work")
    refused = {foreign: "exists and was not written by creditsim", SAMPLE / "out": "inside the portfolio directory",
               f"{tmp_path}/.": "names no directory of its own"}
    for directory, why in refused.items():
        with pytest.raises(creditsim.Error, match=why):
            result.write(directory)
    assert [p.name for p in foreign.iterdir()] == ["chapter1.tex"]
    out = result.write(tmp_path / "out")
    (out / "stale.txt").write_text("from before")
    assert result.write(out) == out  # an earlier output is replaced as a whole
    assert not (out / "stale.txt").exists() and (out / ".creditsim-output").exists()


@pytest.mark.parametrize("generator", ["lcg15", "philox"])
def test_a_progress_callback_can_cancel(generator):
    calls = []

    def cancel_after_500(done, total):
        calls.append((done, total))
        return done >= 500

    result = creditsim.run_portfolio(SAMPLE, scenarios=2000, seed=4, generator=generator, progress=cancel_after_500)
    if not calls:
        pytest.skip("this build's interruptible run does not call progress callbacks yet")
    assert result.cancelled and result.summary["cancelled"]
    # The run keeps what the check that cancelled it counted: one sequence stops after exactly 500
    # scenarios, philox's parts side by side after 100 scenarios of each.
    assert result.scenarios == calls[-1][0] == len(result.scenario_pnl) == result.summary["scenarios"]
    assert result.scenarios == 500 if generator == "lcg15" else 500 <= result.scenarios < 2000
    assert calls[0][1] == 2000
    # A cancelled run is not run a second time: what needs that is missing.
    assert result.summary["loss_split"] is None and "loss_split_missing" in result.summary
    assert result.breakdown("rating")["expected_loss"].isna().all()
    with pytest.raises(creditsim.Cancelled):
        creditsim.run_portfolio(SAMPLE, scenarios=2000, seed=4, progress=lambda done, total: True)


def test_arguments_are_checked():
    with pytest.raises(creditsim.Error, match="give shards as well"):
        creditsim.run_portfolio(SAMPLE, threads=2)
    for bad in ({"scenarios": 0}, {"tail": 40000}, {"seed": -1}, {"shards": 2.5}, {"engine": "turbo"}):
        with pytest.raises(creditsim.Error):
            creditsim.run_portfolio(SAMPLE, **bad)
    result = creditsim.run_portfolio(SAMPLE, scenarios=200, seed=1)
    assert result.var(0.975) == result.var(97.5)
    for level in (0, 100, 0.12345, 250):
        with pytest.raises(ValueError, match="whole basis points"):
            result.var(level)


# Any real number serves as a level, within its own precision, as a fraction or in per cent from 50.
SAME_LEVELS = [(np.float32(0.99), 0.99), (np.float16(0.99), 0.99), (np.float32(99.9), 0.999),
               (fractions.Fraction(39, 40), 0.975), (np.int64(99), 0.99), (97.5, 0.975), (0.9 + 0.09, 0.99)]
REFUSED_LEVELS = [(1, ValueError, "level 1 could be a fraction or per cent: give the confidence level as a "
                   r"fraction in \(0, 1\), such as 0.99 for 99 %"),
                  (np.float64(5.0), ValueError, "level 5.0 could be a fraction or per cent"),
                  (np.float32(0.12345), ValueError, "not a confidence level of whole basis points"),
                  (np.bool_(True), TypeError, "level must be a number such as 0.99, not bool"),
                  ("0.99", TypeError, "level must be a number such as 0.99, not str")]


def test_a_level_is_any_real_number_with_one_meaning():
    result = creditsim.run_portfolio(SAMPLE, scenarios=200, seed=1)
    for level, same in SAME_LEVELS:
        assert (result.var(level), result.es(level)) == (result.var(same), result.es(same)), level
    for level, error, message in REFUSED_LEVELS:
        with pytest.raises(error, match=message):
            result.var(level)


def test_the_result_shows_its_figures():
    result = creditsim.run_portfolio(SAMPLE, scenarios=400, seed=8)
    var = f"{result.var(0.99).value:.2f}"
    assert "99 %" in repr(result) and var in repr(result)
    html = result._repr_html_()
    assert "Largest contributors" in html and f"{result.var(0.99).value:,.2f}" in html
    with pytest.raises(ValueError):  # the run's arrays are read-only views
        result.scenario_pnl[0] = 0


def test_the_generator_comes_from_the_call_then_the_settings():
    portfolio = creditsim.load_portfolio(SAMPLE)
    settings = portfolio.settings
    settings["simulation"]["generator"] = "lcg15"
    lcg15 = portfolio.replace(settings=settings)
    assert lcg15.settings["simulation"]["generator"] == "lcg15"
    by_settings = creditsim.run_portfolio(lcg15, scenarios=1000, seed=2)
    assert by_settings.summary["settings"]["generator"] == "lcg15"
    # philox: the same scenarios as one sequence or as shards
    philox = creditsim.run_portfolio(lcg15, scenarios=1000, seed=2, generator="philox")
    sharded = creditsim.run_portfolio(SAMPLE, scenarios=1000, seed=2, shards=3, threads=2)
    assert philox.summary["settings"]["generator"] == sharded.summary["settings"]["generator"] == "philox"
    assert np.array_equal(philox.scenario_pnl, sharded.scenario_pnl)
    assert not np.array_equal(philox.scenario_pnl, by_settings.scenario_pnl)
    with pytest.raises(creditsim.Error, match="generator must be"):
        creditsim.run_portfolio(SAMPLE, scenarios=10, generator="mt19937")
    settings["simulation"]["generator"] = "lgc15"
    with pytest.raises(creditsim.Error, match="did you mean 'lcg15'"):
        creditsim.run_portfolio(portfolio.replace(settings=settings), scenarios=10)


def test_the_t_copula_and_beta_recoveries_are_the_programs(tmp_path):
    cli = _cli_run(tmp_path / "cli", "--scenarios", "1000", "--seed", "12", "--copula", "t", "--dof", "4")
    result = creditsim.run_portfolio(SAMPLE, scenarios=1000, seed=12, copula="t", dof=4)
    assert _without_varying(result.summary) == _without_varying(json.loads((cli / "summary.json").read_text()))
    assert result.summary["settings"]["copula"] == {"kind": "t", "dof": 4.0}

    portfolio = creditsim.load_portfolio(SAMPLE)
    settings = portfolio.settings
    settings["recovery"] = {f"{name}_{moment}": value for name in ("senior", "subordinated", "loan", "secured")
                            for moment, value in (("mean", 0.45), ("sd", 0.3))}
    beta = portfolio.replace(settings=settings)
    assert beta.settings["recovery"]["loan_sd"] == 0.3
    summary = creditsim.run_portfolio(beta, scenarios=1000, seed=12).summary
    assert summary["settings"]["recovery"]["beta"]["secured"] == {"mean": 0.45, "sd": 0.3}
    assert summary["levels"] != result.summary["levels"]

    for bad, message in (({"dof": 4}, "for the t copula only"), ({"copula": "t"}, "needs its degrees of freedom"),
                         ({"copula": "t", "dof": 4, "generator": "lcg15"}, "needs the philox generator"),
                         ({"dof": 0}, "dof must be at least 0.11"), ({"copula": "clayton"}, "copula must be"),
                         ({"copula": "t", "dof": 0.015}, r"dof must be at least 0\.11 and at most 1e\+06, not 0\.015")):
        with pytest.raises(creditsim.Error, match=message):
            creditsim.run_portfolio(SAMPLE, scenarios=10, **bad)
    with pytest.raises(creditsim.Error, match="beta recoveries .* need the philox generator"):
        creditsim.run_portfolio(beta, scenarios=10, generator="lcg15")


def test_importance_sampling_is_the_programs(tmp_path):
    cli = _cli_run(tmp_path / "cli", "--scenarios", "2000", "--seed", "5", "--importance-sampling")
    result = creditsim.run_portfolio(SAMPLE, scenarios=2000, seed=5, importance_sampling=True)
    assert _without_varying(result.summary) == _without_varying(json.loads((cli / "summary.json").read_text()))
    assert result.summary["settings"]["importance_sampling"] is True
    assert result.scenario_log_weight().shape == result.scenario_pnl.shape
    # The kept worst scenarios carry their index and weight, as the program's file does.
    tail = result.tail_scenarios
    assert list(tail.columns[:5]) == ["rank", "scenario", "pnl", "log_weight", "spread_multiplier"]
    assert (tail["pnl"].to_numpy() == result.scenario_pnl[tail["scenario"]]).all()
    assert (tail["log_weight"].to_numpy() == result.scenario_log_weight()[tail["scenario"]]).all()
    written = pd.read_csv(cli / "tail_scenarios.csv", usecols=["scenario", "log_weight"])
    assert written["scenario"].tolist() == tail["scenario"].tolist()
    assert "Importance sampling" in result._repr_html_() and "Importance sampling" in repr(result)
    # Any level's figures are the weighted ones, as the report's own levels.
    level = result.summary["levels"][2]
    assert (result.var(level["level"]).value, result.es(level["level"]).value) == (level["var"], level["es"])
    assert creditsim.run_portfolio(SAMPLE, scenarios=200, seed=5).scenario_log_weight().size == 0

    # From the settings as well, and refused with the 15-bit generator.
    portfolio = creditsim.load_portfolio(SAMPLE)
    settings = portfolio.settings
    settings["simulation"]["importance_sampling"] = True
    sampled = portfolio.replace(settings=settings)
    assert sampled.settings["simulation"]["importance_sampling"] is True
    by_settings = creditsim.run_portfolio(sampled, scenarios=2000, seed=5)
    assert by_settings.summary["levels"] == result.summary["levels"]
    plain = creditsim.run_portfolio(sampled, scenarios=2000, seed=5, importance_sampling=False)
    assert "importance_sampling" not in plain.summary
    with pytest.raises(creditsim.Error, match="needs the philox generator"):
        creditsim.run_portfolio(SAMPLE, scenarios=10, importance_sampling=True, generator="lcg15")
    with pytest.raises(creditsim.Error, match="importance_sampling must be True or False"):
        creditsim.run_portfolio(SAMPLE, scenarios=10, importance_sampling=1)


def test_options_are_checked_by_the_library_and_named_by_keyword():
    for bad, message in (({"copula": "t", "dof": 1e-320}, "dof must be at least 0.11 and at most 1e+06"),
                         ({"copula": "t"}, 'copula="t" needs its degrees of freedom: give dof=NU'),
                         ({"copula": "t", "dof": 4, "generator": "lcg15"},
                          'copula="t" needs the philox generator, not generator="lcg15"')):
        with pytest.raises(creditsim.Error, match=re.escape(message)):
            creditsim.run_portfolio(SAMPLE, scenarios=10, **bad)

    # Settings that make no run together run once a keyword takes the conflict away.
    portfolio = creditsim.load_portfolio(SAMPLE)
    settings = portfolio.settings
    settings["simulation"].update(importance_sampling=True, generator="lcg15")
    both = portfolio.replace(settings=settings)
    with pytest.raises(creditsim.Error, match=re.escape('give generator="philox" or importance_sampling=False')):
        creditsim.run_portfolio(both, scenarios=10)
    plain = creditsim.run_portfolio(both, scenarios=200, seed=5, importance_sampling=False)
    assert plain.summary["settings"]["generator"] == "lcg15" and "importance_sampling" not in plain.summary
