/*
 * creditsim C interface.
 *
 * The library exports two entry points over host-owned arrays:
 *   Correl   - the triangular factor of an issuer correlation matrix;
 *   Simulate - a Monte Carlo run of a credit portfolio.
 *
 * Every array reaches the library as a reference to the host's reference to a
 * HostArray descriptor (a `HostArray **`), in the parameter order documented
 * in docs/c-api.md. The host owns every array; the library never allocates,
 * frees or resizes one, and keeps no pointer after a call returns. An array
 * a simulation writes may share no memory with another array of the call.
 *
 * Every entry point returns a status code (CREDITSIM_OK = 0 when the call did
 * its work). When a call is refused it writes nothing at all, and
 * creditsim_last_error() returns a message that names the parameter and what
 * is wrong with it. A caller that ignores the status loses nothing.
 */
#ifndef CREDITSIM_CREDITSIM_H
#define CREDITSIM_CREDITSIM_H

#include <stdint.h>

/* The version of this header; creditsim_version() gives the library's. The
 * build takes the project's version from these three lines. While the major
 * version is 0, a host built against MAJOR.MINOR runs with any patch
 * release of the same MAJOR.MINOR. */
#define CREDITSIM_VERSION_MAJOR 0
#define CREDITSIM_VERSION_MINOR 1
#define CREDITSIM_VERSION_PATCH 0

#if defined(_WIN32)
#define CREDITSIM_API __declspec(dllexport)
#elif defined(__GNUC__)
#define CREDITSIM_API __attribute__((visibility("default")))
#else
#define CREDITSIM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes ------------------------------------------------------ */

enum {
  /* The call did all of its work. */
  CREDITSIM_OK = 0,
  /* A run was cancelled at a progress check; the arrays hold the completed
   * scenarios exactly as a shorter run would have left them. */
  CREDITSIM_CANCELLED = 1,
  /* A required descriptor (or the reference to it) is null. */
  CREDITSIM_ERROR_NULL_ARRAY = 2,
  /* A descriptor holds the wrong element type or an unsupported shape. */
  CREDITSIM_ERROR_ARRAY_TYPE = 3,
  /* A descriptor holds fewer elements than the call needs. */
  CREDITSIM_ERROR_ARRAY_TOO_SHORT = 4,
  /* A count is outside what the library supports: N issuers outside
   * 1..32767, M assets above 32767, a negative scenarioCount, or an n x n
   * correlation beyond 32-bit positions. */
  CREDITSIM_ERROR_COUNT_RANGE = 5,
  /* An input value (rating, issuer index, tenor row) is out of range. */
  CREDITSIM_ERROR_VALUE_RANGE = 6,
  /* An option is invalid: a structSize this library cannot read, an unknown
   * engine, a negative `shards` or `threads`, more shards than supported,
   * or shards whose random streams could overlap. */
  CREDITSIM_ERROR_OPTION = 7,
  /* An unexpected internal failure, such as memory exhaustion; the message
   * says what was being allocated and how large. */
  CREDITSIM_ERROR_INTERNAL = 8,
  /* A run stopped before a scenario that could have drawn past the
   * generator's period: its values repeat after 2^31 draws from the seed, so
   * that scenario might have been a copy of an earlier one. As after
   * CREDITSIM_CANCELLED, the arrays hold the completed scenarios exactly as a
   * shorter run would have left them. A run draws at most N + 3 values a
   * scenario plus one per credit asset of an active issuer; runs that stay
   * below 2^31 in that worst case never see this status. */
  CREDITSIM_PERIOD_REACHED = 9,
  /* A simulation was started on a thread whose own run is still in progress
   * (from one of that run's progress callbacks). The thread's generator
   * belongs to the running call, so the nested call is refused; the outer run
   * goes on unchanged. Start it on another thread instead. */
  CREDITSIM_ERROR_RUN_IN_PROGRESS = 10,
  /* An array the run writes (an output or an in-out tail array) shares
   * memory with another array of the call; the message names both. */
  CREDITSIM_ERROR_ARRAY_OVERLAP = 11
};

/* The generator's values repeat after this many draws from a seed; see
 * CREDITSIM_PERIOD_REACHED and docs/random-numbers.md. */
#define CREDITSIM_GENERATOR_PERIOD 2147483648ULL

/* ---- Host arrays ------------------------------------------------------- */

/* Element types a host array may hold. */
enum {
  CREDITSIM_INT16 = 1, /* 16-bit signed two's-complement integers */
  CREDITSIM_DOUBLE = 2 /* IEEE 754 doubles, 8 bytes */
};

/*
 * A host array: a zero-based block of elements, first index fastest.
 * Element (a, b) of a two-dimensional array lies at flat position
 * a + b * extent[0]. A one-dimensional array leaves extent[1] unused.
 * The library reads counts from extent[0] only (for `correlation`, `factor`
 * and `assetFace`) and addresses everything else by flat position.
 */
typedef struct HostArray {
  int32_t elementType;    /* CREDITSIM_INT16 or CREDITSIM_DOUBLE */
  int32_t dimensionCount; /* 1 or 2 */
  int32_t extent[2];      /* extent of dimensions 1 and 2; never negative */
  void *data;             /* the element block; may be null only when empty */
} HostArray;

/* ---- Errors ------------------------------------------------------------ */

/* The message of the most recent failed call on this thread, or "" when the
 * last call succeeded. The text stays valid until the next call on the
 * same thread. */
CREDITSIM_API const char *creditsim_last_error(void);

/* The library's version as "MAJOR.MINOR.PATCH" (compare with the
 * CREDITSIM_VERSION_* macros of the header a host was built with). */
CREDITSIM_API const char *creditsim_version(void);

/* ---- Correlation factor ------------------------------------------------ */

/*
 * Turns the n x n correlation matrix (n = extent[0] of `correlation`) into
 * the triangular factor that Simulate expects. `factor` must hold at least
 * n*n doubles; it may be the same array as `correlation`.
 */
CREDITSIM_API int Correl(HostArray **correlation, HostArray **factor);

/* ---- Simulation ---------------------------------------------------------- */

/* Progress events a host receives through a callback. */
enum {
  CREDITSIM_PROGRESS_START = 0,  /* done = 0, total = scenario count */
  CREDITSIM_PROGRESS_REPORT = 1, /* every 100 scenarios: done, total */
  CREDITSIM_PROGRESS_CANCELLED = 2, /* a check found a cancellation */
  CREDITSIM_PROGRESS_FINISH = 3  /* the run is over (completed or cancelled) */
};

/* A progress callback. Its return value on CREDITSIM_PROGRESS_REPORT asks
 * for cancellation when non-zero; the request takes effect at once, at the
 * check that made the report. Other events ignore the result. */
typedef int (*creditsim_progress_fn)(void *context, int event, int32_t done, int32_t total);

/* A cancellation request that any thread (or a signal handler) may raise.
 * The run sees it at its next progress check, every 100 scenarios. A run
 * keeps the token it was given alive until it returns, so the host may
 * destroy the token during the run (even from its progress callback); the
 * run then goes on as before: a destroy is not a cancellation. */
typedef struct creditsim_cancel_token creditsim_cancel_token;
CREDITSIM_API creditsim_cancel_token *creditsim_cancel_token_create(void);
CREDITSIM_API void creditsim_cancel_token_request(creditsim_cancel_token *token);
CREDITSIM_API void creditsim_cancel_token_destroy(creditsim_cancel_token *token);

/* Which implementation runs the scenarios. Both leave bit-identical arrays. */
enum {
  CREDITSIM_ENGINE_DEFAULT = 0,  /* the fastest available engine */
  CREDITSIM_ENGINE_REFERENCE = 1 /* the straightforward step-by-step engine */
};

/* Options of SimulateWithOptions. Zero-initialise, then set what you need.
 * `structSize` tells the library which fields the host knows: it reads the
 * size of each release's structure (on 64-bit systems 64: every field up to
 * `terminalProgress`; 72: up to `threads`; 80: this one), and treats a field
 * beyond the given size as zero. Other sizes are refused. */
typedef struct creditsim_options {
  uint32_t structSize;   /* sizeof(creditsim_options) */
  int32_t hasSeed;       /* non-zero: use `seed`; zero: seed from the clock */
  uint32_t seed;         /* generator seed when hasSeed is non-zero */
  int32_t pace;          /* non-zero: really sleep in the progress pauses */
  int32_t engine;        /* CREDITSIM_ENGINE_* */
  creditsim_progress_fn progress; /* optional */
  void *progressContext;          /* passed to `progress` */
  creditsim_cancel_token *cancel; /* optional */
  uint32_t *seedUsed;    /* optional: receives the seed the run used */
  int32_t terminalProgress; /* non-zero: draw progress on stderr when it is a
                             * terminal (ignored when `progress` is set) */
  /* Added after the first release: */
  int32_t shards;  /* 0: one sequence, as Simulate; P >= 1: P shards with
                    * non-overlapping streams, merged exactly (see shards.hpp);
                    * negative: refused */
  int32_t threads; /* worker threads of a sharded run; 0: the machine's cores;
                    * negative: refused */
  int32_t *scenariosRun; /* optional: receives the number of completed
                          * scenarios (fewer than asked after
                          * CREDITSIM_CANCELLED or CREDITSIM_PERIOD_REACHED) */
} creditsim_options;

/*
 * Runs `scenarioCount` scenarios of the portfolio. Parameters, in order:
 * factor, issuerPercentile, issuerShock, issuerRating, migrationThreshold,
 * issuerNewRating, assetIssuer, assetFace, assetValue, spreadTable,
 * assetTenorLow, assetTenorHigh, assetTenorWeight, assetDuration, assetKind,
 * assetSpread, assetNewSpread, assetPnl, tailPnl, tailAssetPnl, tailRating,
 * tailMultiplier, scenarioPnl, assetRestPnl, tailRestPnl, then the scalars.
 * Only the low 16 bits of `tailSize` are used, as a signed number.
 * A negative `scenarioCount` is refused (CREDITSIM_ERROR_COUNT_RANGE).
 * The generator is seeded from the clock (whole seconds since 1970).
 */
CREDITSIM_API int Simulate(
    HostArray **factor, HostArray **issuerPercentile, HostArray **issuerShock,
    HostArray **issuerRating, HostArray **migrationThreshold, HostArray **issuerNewRating,
    HostArray **assetIssuer, HostArray **assetFace, HostArray **assetValue,
    HostArray **spreadTable, HostArray **assetTenorLow, HostArray **assetTenorHigh,
    HostArray **assetTenorWeight, HostArray **assetDuration, HostArray **assetKind,
    HostArray **assetSpread, HostArray **assetNewSpread, HostArray **assetPnl,
    HostArray **tailPnl, HostArray **tailAssetPnl, HostArray **tailRating,
    HostArray **tailMultiplier, HostArray **scenarioPnl, HostArray **assetRestPnl,
    HostArray **tailRestPnl, int32_t scenarioCount, int32_t tailSize,
    double spreadVolatility, double market1Volatility, double market2Volatility,
    double recoveryMeanA, double recoveryMeanB);

/* Simulate with options (explicit seed, progress callback, cancellation,
 * pacing, engine). `options` may be null for the defaults of Simulate.
 * Returns CREDITSIM_CANCELLED when a progress check found a cancellation,
 * CREDITSIM_PERIOD_REACHED when the run stopped at the generator's period.
 * A progress callback may call Correl, and may start a run on another
 * thread; a Simulate or SimulateWithOptions on its own thread is refused
 * with CREDITSIM_ERROR_RUN_IN_PROGRESS. */
CREDITSIM_API int SimulateWithOptions(
    HostArray **factor, HostArray **issuerPercentile, HostArray **issuerShock,
    HostArray **issuerRating, HostArray **migrationThreshold, HostArray **issuerNewRating,
    HostArray **assetIssuer, HostArray **assetFace, HostArray **assetValue,
    HostArray **spreadTable, HostArray **assetTenorLow, HostArray **assetTenorHigh,
    HostArray **assetTenorWeight, HostArray **assetDuration, HostArray **assetKind,
    HostArray **assetSpread, HostArray **assetNewSpread, HostArray **assetPnl,
    HostArray **tailPnl, HostArray **tailAssetPnl, HostArray **tailRating,
    HostArray **tailMultiplier, HostArray **scenarioPnl, HostArray **assetRestPnl,
    HostArray **tailRestPnl, int32_t scenarioCount, int32_t tailSize,
    double spreadVolatility, double market1Volatility, double market2Volatility,
    double recoveryMeanA, double recoveryMeanB, const creditsim_options *options);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CREDITSIM_CREDITSIM_H */
