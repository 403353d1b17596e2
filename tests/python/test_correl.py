"""creditsim.correl: the factor simulate reads, in the layout it reads, and the matrices it refuses."""

import numpy as np
import pytest

import creditsim


def random_correlation(n, seed=7):
    rng = np.random.default_rng(seed)
    loadings = rng.uniform(-0.6, 0.6, size=(n, 3))
    matrix = loadings @ loadings.T
    np.fill_diagonal(matrix, 1.0)
    return matrix


def test_factor_of_known_matrices():
    np.testing.assert_array_equal(creditsim.correl(np.array([1.0, 0.6, 0.6, 1.0])), [0.8, 0.6, 0.0, 1.0])
    np.testing.assert_array_equal(creditsim.correl(np.eye(4)), np.eye(4))
    invalid = creditsim.correl(np.array([1.0, 2.0, 2.0, 1.0]), allow_invalid=True)
    assert np.isnan(invalid[0]) and list(invalid[1:]) == [2.0, 0.0, 1.0]
    assert creditsim.correl(np.empty((0, 0))).shape == (0, 0)


def test_factor_is_lower_triangular_in_fortran_order_and_reproduces_the_matrix():
    matrix = random_correlation(6)
    factor = creditsim.correl(matrix)
    assert factor.shape == (6, 6) and factor.flags.f_contiguous
    assert np.all(np.triu(factor, 1) == 0.0)
    # simulate correlates shocks e as factor.T @ e, whose covariance is factor.T @ factor.
    np.testing.assert_allclose(factor.T @ factor, matrix, atol=1e-12)


def test_every_layout_and_in_place_give_the_same_bits():
    matrix = random_correlation(5)
    expected = creditsim.correl(np.asfortranarray(matrix))
    flat = np.asfortranarray(matrix).ravel(order="F")
    in_place = np.asfortranarray(matrix)
    returned = creditsim.correl(in_place, out=in_place)
    assert returned is in_place
    out = np.full(25, 9.0)
    results = {
        "C order": creditsim.correl(np.ascontiguousarray(matrix)),
        "1-D": creditsim.correl(flat.copy()).reshape((5, 5), order="F"),
        "in place": in_place,
        "1-D out": creditsim.correl(matrix, out=out).reshape((5, 5), order="F"),
    }
    for name, result in results.items():
        assert np.array_equal(result.view(np.uint64), expected.view(np.uint64)), name


def test_only_the_lower_triangle_is_read_whatever_the_memory_order():
    matrix = random_correlation(4)
    skewed = matrix + np.triu(np.full((4, 4), 0.25), 1)  # upper triangle changed
    expected = creditsim.correl(np.asfortranarray(matrix), allow_invalid=True)
    for layout in (np.asfortranarray, np.ascontiguousarray):
        np.testing.assert_array_equal(creditsim.correl(layout(skewed), allow_invalid=True), expected)


BAD_MATRICES = [
    ("not positive definite", np.array([[1, 0.9, 0.9], [0.9, 1, -0.9], [0.9, -0.9, 1]]), "row 0: not positive definite"),
    ("diagonal", np.array([[1, 0.2], [0.2, 1.5]]), "row 1: the diagonal entry is 1.5, not 1"),
    ("asymmetric", np.array([[1, 0.2], [0.3, 1]]), "row 0: not symmetric"),
    ("non-finite", np.array([[1, np.nan], [np.nan, 1]]), r"row 0: position 1 \(row 0, column 1\) is NaN"),
]


@pytest.mark.parametrize("name, matrix, message", BAD_MATRICES, ids=[row[0] for row in BAD_MATRICES])
def test_refuses_what_is_not_a_correlation_matrix_and_writes_nothing(name, matrix, message):
    out = np.full(matrix.size, 5.0)
    with pytest.raises(creditsim.Error, match=message):
        creditsim.correl(np.asfortranarray(matrix), out=out)
    assert np.all(out == 5.0)
    creditsim.correl(np.asfortranarray(matrix), out=out, allow_invalid=True)  # the library's plain result


def _read_only(array):
    array.flags.writeable = False
    return array


BAD_ARGUMENTS = [
    ("not square", lambda m: (np.ones((2, 3)), None), "correlation: expected a square matrix"),
    ("1-D not square", lambda m: (np.ones(5), None), "correlation: holds 5 elements"),
    ("integers", lambda m: (m.astype(np.int64), None), "correlation: expected a numpy array of float64"),
    ("a list", lambda m: (m.tolist(), None), "correlation: expected a numpy array of float64, got list"),
    ("strided", lambda m: (m.ravel().repeat(2)[::2], None), "correlation: not contiguous"),
    ("out read-only", lambda m: (m, _read_only(np.zeros(9))), "out: read-only"),
    ("out short", lambda m: (m, np.zeros(8)), "out: holds 8 elements, needs 9"),
    ("out C order", lambda m: (m, np.zeros((3, 3))), "out: a 2-D array must be contiguous in Fortran order"),
    ("out wrong extent", lambda m: (m, np.zeros((9, 1), order="F")), "out: a 2-D factor is n x n with n = 3"),
    ("out over C input", lambda m: (m, m.ravel()), "out: shares memory with a C-order correlation"),
]


@pytest.mark.parametrize("name, arguments, message", BAD_ARGUMENTS, ids=[row[0] for row in BAD_ARGUMENTS])
def test_refuses_arrays_it_cannot_read_or_write_in_place(name, arguments, message):
    matrix = np.ascontiguousarray(random_correlation(3))
    correlation, out = arguments(matrix)
    before = None if out is None else np.array(out, copy=True)
    with pytest.raises(creditsim.Error, match=message):
        creditsim.correl(correlation, out=out)
    if out is not None:
        np.testing.assert_array_equal(out, before)


def test_partial_overlap_of_out_and_correlation_is_refused():
    storage = np.zeros(20)
    storage[:9] = np.asfortranarray(random_correlation(3)).ravel(order="F")
    with pytest.raises(creditsim.Error, match="out: overlaps correlation"):
        creditsim.correl(storage[:9], out=storage[4:13])
