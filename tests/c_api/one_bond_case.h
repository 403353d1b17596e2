/* The arrays of a Simulate call for one issuer holding one bond, and the
 * CHECK macro, shared by the C tests (each compiles it against the header
 * it tests). Thresholds of
 * 0.5 everywhere: the issuer keeps its grade in the upper half of its
 * percentiles and defaults otherwise. */
#ifndef CREDITSIM_TESTS_ONE_BOND_CASE_H
#define CREDITSIM_TESTS_ONE_BOND_CASE_H

#include <creditsim/creditsim.h>
#include <stdio.h>
#include <string.h>

/* Each C test counts its failed checks and exits non-zero if any failed. */
static int failures = 0;
#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                                \
    }                                                                            \
  } while (0)

typedef struct OneBondCase {
  double factor[1], percentile[1], shock[1], thresholds[49];
  int16_t rating[1], newRating[1], issuer[1], low[1], high[1], kind[1], tailRating[1];
  double face[1], value[1], spreads[33], weight[1], duration[1], spread[1], newSpread[1], pnl[1], restPnl[1];
  double tail[1], tailAsset[1], multiplier[1], tailRest[1];
  HostArray a[25];
  HostArray* r[25];
} OneBondCase;

/* Fills the case; scenario P&L goes to the caller's `scenarioPnl` of
 * `scenarioCount` elements. */
static void one_bond_case_init(OneBondCase* c, double* scenarioPnl, int32_t scenarioCount) {
  const HostArray a[25] = {
      {CREDITSIM_DOUBLE, 2, {1, 1}, c->factor}, {CREDITSIM_DOUBLE, 1, {1}, c->percentile},
      {CREDITSIM_DOUBLE, 1, {1}, c->shock},     {CREDITSIM_INT16, 1, {1}, c->rating},
      {CREDITSIM_DOUBLE, 1, {49}, c->thresholds}, {CREDITSIM_INT16, 1, {1}, c->newRating},
      {CREDITSIM_INT16, 1, {1}, c->issuer},     {CREDITSIM_DOUBLE, 1, {1}, c->face},
      {CREDITSIM_DOUBLE, 1, {1}, c->value},     {CREDITSIM_DOUBLE, 1, {33}, c->spreads},
      {CREDITSIM_INT16, 1, {1}, c->low},        {CREDITSIM_INT16, 1, {1}, c->high},
      {CREDITSIM_DOUBLE, 1, {1}, c->weight},    {CREDITSIM_DOUBLE, 1, {1}, c->duration},
      {CREDITSIM_INT16, 1, {1}, c->kind},       {CREDITSIM_DOUBLE, 1, {1}, c->spread},
      {CREDITSIM_DOUBLE, 1, {1}, c->newSpread}, {CREDITSIM_DOUBLE, 1, {1}, c->pnl},
      {CREDITSIM_DOUBLE, 1, {1}, c->tail},      {CREDITSIM_DOUBLE, 1, {1}, c->tailAsset},
      {CREDITSIM_INT16, 1, {1}, c->tailRating}, {CREDITSIM_DOUBLE, 1, {1}, c->multiplier},
      {CREDITSIM_DOUBLE, 1, {scenarioCount}, scenarioPnl}, {CREDITSIM_DOUBLE, 1, {1}, c->restPnl},
      {CREDITSIM_DOUBLE, 1, {1}, c->tailRest}};
  memset(c, 0, sizeof *c);
  c->factor[0] = 1;
  c->rating[0] = 3;
  c->kind[0] = 1;
  c->face[0] = 100;
  c->value[0] = 100;
  c->duration[0] = 3;
  c->spread[0] = 50;
  c->tail[0] = 1e300;
  c->tailRest[0] = 1e300;
  for (int i = 0; i < 49; ++i) c->thresholds[i] = 0.5;
  for (int i = 0; i < 25; ++i) {
    c->a[i] = a[i];
    c->r[i] = &c->a[i];
  }
}

/* SimulateWithOptions over the case (K = 1); `options` may be null. */
static int one_bond_simulate(OneBondCase* c, int32_t scenarioCount, const creditsim_options* options) {
  HostArray** r = c->r;
  return SimulateWithOptions(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9], &r[10], &r[11],
                             &r[12], &r[13], &r[14], &r[15], &r[16], &r[17], &r[18], &r[19], &r[20], &r[21], &r[22],
                             &r[23], &r[24], scenarioCount, 1, 0.1, 0.1, 0.1, 0.4, 0.4, options);
}

#endif
