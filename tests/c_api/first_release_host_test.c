/* A host built against the first release's header (a copy from this
 * repository's history, in first_release/) and linked against this library:
 * its smaller options structure is read, and whatever lies in that
 * structure's trailing padding (where `shards` is now) is not. */
#include <creditsim/creditsim.h>

#include <stdio.h>
#include <string.h>

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
_Static_assert(sizeof(creditsim_options) == 64, "this test must see the first release's header");
#endif

static int failures = 0;
#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                                \
    }                                                                            \
  } while (0)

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
  double factor[1] = {1}, percentile[1], shock[1], thresholds[49];
  int16_t rating[1] = {3}, newRating[1];
  int16_t issuer[1] = {0}, low[1] = {0}, high[1] = {0}, kind[1] = {1};
  double face[1] = {100}, value[1] = {100}, spreads[33] = {0}, weight[1] = {0}, duration[1] = {3};
  double spread[1] = {50}, newSpread[1] = {0}, pnl[1], restPnl[1] = {0};
  double tail[1] = {1e300}, tailAsset[1], multiplier[1], tailRest[1] = {1e300};
  int16_t tailRating[1];
  for (int i = 0; i < 49; ++i) thresholds[i] = 0.5;
  HostArray a[25] = {
      {CREDITSIM_DOUBLE, 2, {1, 1}, factor}, {CREDITSIM_DOUBLE, 1, {1}, percentile},
      {CREDITSIM_DOUBLE, 1, {1}, shock},     {CREDITSIM_INT16, 1, {1}, rating},
      {CREDITSIM_DOUBLE, 1, {49}, thresholds}, {CREDITSIM_INT16, 1, {1}, newRating},
      {CREDITSIM_INT16, 1, {1}, issuer},     {CREDITSIM_DOUBLE, 1, {1}, face},
      {CREDITSIM_DOUBLE, 1, {1}, value},     {CREDITSIM_DOUBLE, 1, {33}, spreads},
      {CREDITSIM_INT16, 1, {1}, low},        {CREDITSIM_INT16, 1, {1}, high},
      {CREDITSIM_DOUBLE, 1, {1}, weight},    {CREDITSIM_DOUBLE, 1, {1}, duration},
      {CREDITSIM_INT16, 1, {1}, kind},       {CREDITSIM_DOUBLE, 1, {1}, spread},
      {CREDITSIM_DOUBLE, 1, {1}, newSpread}, {CREDITSIM_DOUBLE, 1, {1}, pnl},
      {CREDITSIM_DOUBLE, 1, {1}, tail},      {CREDITSIM_DOUBLE, 1, {1}, tailAsset},
      {CREDITSIM_INT16, 1, {1}, tailRating}, {CREDITSIM_DOUBLE, 1, {1}, multiplier},
      {CREDITSIM_DOUBLE, 1, {250}, scenarioPnl}, {CREDITSIM_DOUBLE, 1, {1}, restPnl},
      {CREDITSIM_DOUBLE, 1, {1}, tailRest}};
  HostArray* r[25];
  for (int i = 0; i < 25; ++i) r[i] = &a[i];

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
  int status = SimulateWithOptions(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9], &r[10],
                                   &r[11], &r[12], &r[13], &r[14], &r[15], &r[16], &r[17], &r[18], &r[19], &r[20],
                                   &r[21], &r[22], &r[23], &r[24], 250, 1, 0.1, 0.1, 0.1, 0.4, 0.4, &options);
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
