/* A host built against the first release's header (a copy from this
 * repository's history, in first_release/) and linked against this library:
 * its smaller options structure is read, and whatever lies in that
 * structure's trailing padding (where `shards` is now) is not. */
#include <creditsim/creditsim.h>

#include <stdio.h>
#include <string.h>

#include "one_bond_case.h"

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
_Static_assert(sizeof(creditsim_options) == 64, "this test must see the first release's header");
#endif

static int reports = 0;
static int count_reports(void* context, int event, int32_t done, int32_t total) {
  (void)context;
  (void)done;
  (void)total;
  if (event == CREDITSIM_PROGRESS_REPORT) ++reports;
  return 0;
}

/* One issuer, one bond, 250 scenarios; returns the status. */
static int run(uint32_t seed, double* scenarioPnl, uint32_t* seedUsed) {
  OneBondCase c;
  one_bond_case_init(&c, scenarioPnl, 250);

  /* Every field set one by one; the padding keeps what the stack held. */
  creditsim_options options;
  memset(&options, 0xA5, sizeof options);
  options.structSize = sizeof options;
  options.hasSeed = 1;
  options.seed = seed;
  options.pace = 0;
  options.engine = CREDITSIM_ENGINE_DEFAULT;
  options.progress = count_reports;
  options.progressContext = NULL;
  options.cancel = NULL;
  options.seedUsed = seedUsed;
  options.terminalProgress = 0;
  int status = one_bond_simulate(&c, 250, &options);
  if (status != CREDITSIM_OK) fprintf(stderr, "SimulateWithOptions: %s\n", creditsim_last_error());
  return status;
}

int main(void) {
  double first[250], second[250], other[250];
  for (int i = 0; i < 250; ++i) first[i] = second[i] = other[i] = -7;
  uint32_t seedUsed = 0;
  CHECK(run(42, first, &seedUsed) == CREDITSIM_OK);
  CHECK(seedUsed == 42);
  CHECK(reports == 3); /* checks before scenarios 0, 100 and 200 */
  CHECK(run(42, second, &seedUsed) == CREDITSIM_OK);
  CHECK(run(43, other, &seedUsed) == CREDITSIM_OK && seedUsed == 43);
  /* The seed is honoured: the same seed gives the same scenarios, another one others. */
  CHECK(memcmp(first, second, sizeof first) == 0);
  CHECK(memcmp(first, other, sizeof first) != 0);
  for (int i = 0; i < 250; ++i) CHECK(first[i] != -7);
  if (failures == 0) printf("first_release_host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
