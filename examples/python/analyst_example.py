"""An analyst's first steps with creditsim: load the bundled sample
portfolio, run it, and read VaR, expected shortfall and the largest
contributors as Python and pandas objects.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/analyst_example.py
"""

import pathlib
import sys

import creditsim

sample = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "sample-portfolio")
portfolio = creditsim.load_portfolio(sample)
print(f"{len(portfolio.issuers)} issuers, {len(portfolio.positions)} positions, "
      f"value {portfolio.positions['value'].sum():.2f}")

# The portfolio's own settings: 20000 scenarios, seed 20040630.
result = creditsim.run_portfolio(portfolio)
for level in (0.95, 0.99, 0.999):
    var, es = result.var(level), result.es(level)
    print(f"{level:6.1%}  VaR {var.value:8.2f} [{var.low:.2f}, {var.high:.2f}]   "
          f"ES {es.value:8.2f} [{es.low:.2f}, {es.high:.2f}]")

# contributions.csv as a DataFrame: the ten largest contributors to ES at 99 %.
top = result.contributions.nlargest(10, "es_contribution_9900")
print(top[["asset", "issuer", "es_contribution_9900", "marginal_var_9900"]].to_string(index=False))

# A what-if: the same portfolio with every position of the largest
# contributor's issuer sold.
issuer = top["issuer"].iloc[0]
smaller = portfolio.replace(positions=portfolio.positions.query("issuer != @issuer"))
print(f"without {issuer}: ES 99 % {creditsim.run_portfolio(smaller).es(0.99).value:.2f}")
