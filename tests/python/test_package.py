"""The package as built: importable, versioned, errors are ValueErrors."""

import creditsim


def test_version_is_the_librarys():
    major, minor, patch = (int(part) for part in creditsim.__version__.split("."))
    assert major >= 0 and minor >= 0 and patch >= 0


def test_error_is_a_value_error():
    assert issubclass(creditsim.Error, ValueError)
