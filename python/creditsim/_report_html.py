"""A run's figures as HTML tables for a notebook: the report's tables
(risk figures, largest contributors, migration check) without its charts."""

from __future__ import annotations

import html
from typing import Any

_STYLE = "border-collapse:collapse;margin:0.3em 0 1em 0"


def _number(value: Any, digits: int = 2) -> str:
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return f"{value:,.{digits}f}"
    return html.escape("n/a" if value is None else str(value))


def _share(part: Any, whole: Any) -> str:
    numbers = all(isinstance(x, (int, float)) for x in (part, whole))
    return f"{100 * part / whole:.1f} %" if numbers and whole else ""


def _table(header: list[str], rows: list[list[str]]) -> str:
    head = "".join(f"<th>{html.escape(h)}</th>" for h in header)
    body = "".join("<tr>" + "".join(f"<td>{cell}</td>" for cell in row) + "</tr>" for row in rows)
    return f'<table style="{_STYLE}"><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>'


def _level_name(level: float) -> str:
    return f"{level * 100:g} %"


def _facts(summary: dict[str, Any]) -> str:
    pnl = summary["pnl"]
    lines = [
        f"<b>{html.escape(str(summary['portfolio']))}</b>: {summary['issuers']} issuers, "
        f"{summary['assets']} positions, value {_number(summary['portfolio_value'])}",
        f"{summary['scenarios']} scenarios, seed {summary['seed']}"
        + (f", {summary['shards']} shards" if summary["shards"] else ""),
        f"Expected loss {_number(pnl['expected_loss'])}, unexpected loss {_number(pnl['unexpected_loss'])}",
    ]
    if summary["cancelled"]:
        lines.insert(1, f"<b>Cancelled</b> after {summary['scenarios']} of {summary['scenarios_requested']} "
                        "scenarios: the figures cover those only")
    if summary["stopped"]:
        lines.insert(1, f"<b>Stopped</b> after {summary['scenarios']} of {summary['scenarios_requested']} "
                        "scenarios, before the generator's values would repeat")
    if "importance_sampling" in summary:
        sampled = summary["importance_sampling"]
        tails = ", ".join(f"{_level_name(x['level'])} {_number(x['tail_effective_sample_size'], 1)}"
                          for x in sampled.get("levels", []))
        lines.append("<b>Importance sampling</b>: every figure weighted; effective sample size "
                     f"{_number(sampled.get('effective_sample_size'), 0)}, in the tail {tails}")
    lines += [f"<b>Warning</b>: {html.escape(w)}" for w in summary.get("warnings", [])]
    return "<p>" + "<br>".join(lines) + "</p>"


def _levels(summary: dict[str, Any]) -> str:
    rows = []
    for level in summary["levels"]:
        var_low, var_high = level["var_interval_95"]
        es_low, es_high = level["es_interval_95"]
        rows.append([_level_name(level["level"]), _number(level["var"]),
                     f"[{_number(var_low)}, {_number(var_high)}]", _number(level["es"]),
                     f"[{_number(es_low)}, {_number(es_high)}]",
                     "yes" if level["contributions"] == "available" else html.escape(level["contributions"])])
    return _table(["level", "VaR", "VaR 95 % interval", "ES", "ES 95 % interval", "contributions"], rows)


def _contributors(summary: dict[str, Any]) -> str:
    if summary["contributors_level"] is None:
        return f"<p>No contributions: {html.escape(summary.get('contributors_missing', ''))}</p>"
    level = next(x for x in summary["levels"] if x["level"] == summary["contributors_level"])
    rows = [[html.escape(c["asset"]), html.escape(c["issuer"]), _number(c["es_contribution"]),
             _share(c["es_contribution"], level["es"]), _number(c["marginal_var"])]
            for c in summary["largest_contributors"]]
    title = f"<p>Largest contributors to ES at {_level_name(summary['contributors_level'])}</p>"
    return title + _table(["asset", "issuer", "ES contribution", "share", "marginal VaR"], rows)


def _migration(summary: dict[str, Any]) -> str:
    check = summary["migration_check"]
    rows = []
    for r, grade in enumerate(check["grades"]):
        if grade["issuer_scenarios"] == 0:
            continue
        rows.append([grade["from"], str(grade["issuer_scenarios"]),
                     _number(100 * grade["realised"][r], 3), _number(100 * grade["expected"][r], 3),
                     _number(100 * grade["realised"][7], 4), _number(100 * grade["expected"][7], 4)])
    title = (f"<p>Migration check over the run's {check['scenarios']} scenarios (realised vs model, %; "
             "model: the thresholds' probabilities, AAA one minus the rest of its row)</p>")
    return title + _table(["grade", "issuer-years", "stay", "model", "default", "model"], rows)


def render(summary: dict[str, Any]) -> str:
    return ('<div class="creditsim-run">' + _facts(summary) + _levels(summary) + _contributors(summary)
            + _migration(summary) + "</div>")
