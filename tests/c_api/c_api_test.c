/* The C interface seen from C: status codes, last-error messages, and that
 * a refused call writes nothing. */
#include <creditsim/creditsim.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "one_bond_case.h"

static HostArray doubles2(double* data, int32_t rows, int32_t columns) {
  HostArray a = {CREDITSIM_DOUBLE, 2, {rows, columns}, data};
  return a;
}

static void correl_factors_a_matrix(void) {
  double correlation[4] = {1, 0.6, 0.6, 1};
  double factor[4] = {-1, -1, -1, -1};
  HostArray in = doubles2(correlation, 2, 2), out = doubles2(factor, 2, 2);
  HostArray *inRef = &in, *outRef = &out;
  CHECK(Correl(&inRef, &outRef) == CREDITSIM_OK);
  CHECK(factor[0] == 0.8 && factor[1] == 0.6 && factor[2] == 0.0 && factor[3] == 1.0);
  CHECK(strcmp(creditsim_last_error(), "") == 0);
}

static void correl_refuses_a_short_factor(void) {
  double correlation[16] = {0};
  double factor[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  HostArray in = doubles2(correlation, 4, 4);
  HostArray out = {CREDITSIM_DOUBLE, 1, {9, 0}, factor};
  HostArray *inRef = &in, *outRef = &out;
  CHECK(Correl(&inRef, &outRef) == CREDITSIM_ERROR_ARRAY_TOO_SHORT);
  CHECK(strcmp(creditsim_last_error(), "factor: holds 9 elements, needs 16 for 4 issuers") == 0);
  for (int i = 0; i < 9; ++i) CHECK(factor[i] == 7);
  CHECK(Correl(NULL, &outRef) == CREDITSIM_ERROR_NULL_ARRAY);
}

static void simulate_runs_and_refuses(void) {
  double scenarioPnl[5];
  OneBondCase c;
  one_bond_case_init(&c, scenarioPnl, 5);
  for (int i = 0; i < 5; ++i) scenarioPnl[i] = -7;

  creditsim_options options;
  memset(&options, 0, sizeof options);
  options.structSize = sizeof options;
  options.hasSeed = 1;
  options.seed = 42;
  CHECK(one_bond_simulate(&c, 5, &options) == CREDITSIM_OK);
  for (int i = 0; i < 5; ++i) CHECK(scenarioPnl[i] != -7);

  /* An issuer index past the issuers is refused and nothing is written. */
  c.issuer[0] = 1;
  for (int i = 0; i < 5; ++i) scenarioPnl[i] = -7;
  HostArray** r = c.r;
  CHECK(Simulate(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9], &r[10], &r[11], &r[12],
                 &r[13], &r[14], &r[15], &r[16], &r[17], &r[18], &r[19], &r[20], &r[21], &r[22], &r[23], &r[24], 5,
                 1, 0.1, 0.1, 0.1, 0.4, 0.4) == CREDITSIM_ERROR_VALUE_RANGE);
  CHECK(strstr(creditsim_last_error(), "assetIssuer[0]") != NULL);
  for (int i = 0; i < 5; ++i) CHECK(scenarioPnl[i] == -7);
}

/* The two ways a host met the missing overlap check: the same array given
 * as two tail outputs, and scenario P&L written over an input. */
static void simulate_refuses_overlapping_outputs(void) {
  double scenarioPnl[1] = {-7};
  OneBondCase c;
  one_bond_case_init(&c, scenarioPnl, 1);
  struct {
    int written, other; /* positions in parameter order */
    const char* message;
  } cases[] = {
      {21, 18,
       "tailPnl and tailMultiplier: share memory, and the run writes both; an array the run writes must not "
       "overlap another array"},
      {22, 7,
       "assetFace and scenarioPnl: share memory, and the run writes scenarioPnl; an array the run writes must not "
       "overlap another array"},
  };
  for (int k = 0; k < 2; ++k) {
    OneBondCase before;
    HostArray saved = c.a[cases[k].written];
    c.a[cases[k].written].data = c.a[cases[k].other].data;
    memcpy(&before, &c, sizeof c);
    CHECK(one_bond_simulate(&c, 1, NULL) == CREDITSIM_ERROR_ARRAY_OVERLAP);
    CHECK(strcmp(creditsim_last_error(), cases[k].message) == 0);
    CHECK(memcmp(&before, &c, sizeof c) == 0 && scenarioPnl[0] == -7); /* nothing written */
    c.a[cases[k].written] = saved;
  }
}

/* A host may destroy its cancel token from a progress callback of the run
 * that uses it: the run keeps the token alive until it returns. The destroy
 * is no cancellation, but a request made before it still is. */
typedef struct TokenHost {
  creditsim_cancel_token* token;
  int requestFirst;
} TokenHost;

static int destroy_token_on_first_report(void* context, int event, int32_t done, int32_t total) {
  TokenHost* host = (TokenHost*)context;
  (void)done;
  (void)total;
  if (event == CREDITSIM_PROGRESS_REPORT && host->token != NULL) {
    if (host->requestFirst) creditsim_cancel_token_request(host->token);
    creditsim_cancel_token_destroy(host->token);
    host->token = NULL;
  }
  return 0;
}

static void a_token_destroyed_during_its_run_outlives_it(void) {
  const struct { int requestFirst, status; } cases[] = {{0, CREDITSIM_OK}, {1, CREDITSIM_CANCELLED}};
  for (int k = 0; k < 2; ++k) {
    double scenarioPnl[250];
    OneBondCase c;
    one_bond_case_init(&c, scenarioPnl, 250);
    TokenHost host = {creditsim_cancel_token_create(), cases[k].requestFirst};
    int32_t scenariosRun = -1;
    creditsim_options options;
    memset(&options, 0, sizeof options);
    options.structSize = sizeof options;
    options.hasSeed = 1;
    options.seed = 42;
    options.progress = destroy_token_on_first_report;
    options.progressContext = &host;
    options.cancel = host.token;
    options.scenariosRun = &scenariosRun;
    CHECK(one_bond_simulate(&c, 250, &options) == cases[k].status);
    CHECK(host.token == NULL);
    CHECK((scenariosRun == 250) == (cases[k].status == CREDITSIM_OK));
  }
}

int main(void) {
  correl_factors_a_matrix();
  correl_refuses_a_short_factor();
  simulate_runs_and_refuses();
  simulate_refuses_overlapping_outputs();
  a_token_destroyed_during_its_run_outlives_it();
  if (failures == 0) printf("c_api: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
