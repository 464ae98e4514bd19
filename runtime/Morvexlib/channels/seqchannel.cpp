// The channel table: standard blocks, selection of input and output
// channels with their line and page counts, the end-of-run reset.
#include <cstring>

#include "fiohost.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxini.h"
#include "seqdev.h"
#include "vmstate.h"

// Holds the table of sequential channels and tracks which one is the current input and which the
// current output. Channels 0 and 1 borrow the standard blocks infile and outfile; the others get a
// block of their own when first selected. The counts of the current output live in the sysint
// words and move to and from the table on a switch, while each input block keeps its own end state
// in savedEnd.
SEQ_CHANNELS_T seqChannels = {{}, 0, 1, 0, false};

namespace {
// Gives null when the words are not set up or too few, and the callers then skip that count.
int32_t* sysWord(uint32_t index) { return sysint.words && index < sysint.count ? &sysint.words[index] : nullptr; }

// Overwrites the block pointers without freeing them, so owned blocks must be released beforehand,
// as seqEndRunChannels does.
void resetTable() {
  for (SEQ_CHANNEL_T& c : seqChannels.table) {
    c = SEQ_CHANNEL_T{};
    c.pageLength = iniOptions.pageValues[0];
    c.secondPage = iniOptions.pageValues[1];
  }
  seqChannels.table[0].block = infile;
  seqChannels.table[1].block = outfile;
  seqChannels.currentInput = 0;
  seqChannels.currentOutput = 1;
  seqChannels.lastSelectedInput = 0;
}

void saveOutputCounts(SEQ_CHANNEL_T& c) {
  if (int32_t* w = sysWord(SI_LINE_COUNT)) c.lineCount = *w;
  if (int32_t* w = sysWord(SI_SECOND_COUNT)) c.secondCount = *w;
  if (int32_t* w = sysWord(SI_PAGE_LENGTH)) c.pageLength = *w;
  if (int32_t* w = sysWord(SI_PAGE_SECOND)) c.secondPage = *w;
}

void loadOutputCounts(const SEQ_CHANNEL_T& c) {
  if (int32_t* w = sysWord(SI_LINE_COUNT)) *w = c.lineCount;
  if (int32_t* w = sysWord(SI_SECOND_COUNT)) *w = c.secondCount;
  if (int32_t* w = sysWord(SI_PAGE_LENGTH)) *w = c.pageLength;
  if (int32_t* w = sysWord(SI_PAGE_SECOND)) *w = c.secondPage;
}
}  // namespace

void seqInitChannels() {
  if (!infile && !mx_newzero(&infile, sizeof *infile)) fioFatalCheck("Seqopen", __LINE__, "infile != ((void *)0)");
  if (!outfile && !mx_newzero(&outfile, sizeof *outfile)) fioFatalCheck("Seqopen", __LINE__, "outfile != ((void *)0)");
  // The table copies the infile and outfile pointers, so both blocks must be allocated by now.
  seqInitChannelTable();
  seqOpen(infile, "CON:", SEQ_INPUT);
  seqOpen(outfile, "LST:", SEQ_OUTPUT);
}

void seqInitChannelTable() {
  resetTable();
  seqChannels.standardOpened = true;
}

void seqEndRunChannels() {
  for (uint32_t i = 2; i < SEQ_CHANNELS; ++i) {
    sfcbtype* b = seqChannels.table[i].block;
    // The standard blocks are kept and only reopened below, even if another entry refers to them.
    if (b && b != infile && b != outfile) {
      seqClose(b);
      mx_free(&b);
    }
  }
  resetTable();
  if (infile) {
    seqClose(infile);
    seqOpen(infile, "CON:", SEQ_INPUT);
  }
  if (outfile) {
    seqClose(outfile);
    seqOpen(outfile, "LST:", SEQ_OUTPUT);
  }
}

sfcbtype* seqCurrentInput() { return seqChannels.table[seqChannels.currentInput].block; }
sfcbtype* seqCurrentOutput() { return seqChannels.table[seqChannels.currentOutput].block; }

void seqSelectChannel(int32_t direction, int32_t channel) {
  if ((direction != 0 && direction != 1) || channel < 0 || channel >= static_cast<int32_t>(SEQ_CHANNELS)) {
    error(ERR_SEQ_CHANNEL);
    return;
  }
  SEQ_CHANNEL_T& c = seqChannels.table[channel];
  if (!c.block) {
    // When memory runs out the previous selection stays in force.
    if (!mx_newzero(&c.block, sizeof *c.block)) return;
    seqOpen(c.block, "CON:", SEQ_INPUT);
    c.lineCount = c.secondCount = 0;
    c.pageLength = iniOptions.pageValues[0];
    c.secondPage = iniOptions.pageValues[1];
  }
  if (direction == 1) {
    // The old channel's counts must be saved before currentOutput changes, or they would land in
    // the new channel's entry.
    saveOutputCounts(seqChannels.table[seqChannels.currentOutput]);
    seqChannels.currentOutput = channel;
    loadOutputCounts(c);
  } else {
    sfcbtype* old = seqCurrentInput();
    // Saving comes before the load below, so selecting the same input again keeps its end state. A
    // channel left at its end reports the end again when it is reselected.
    if (old) old->savedEnd = vm.indicators[SEQ_END_INDICATOR];
    seqChannels.currentInput = channel;
    seqChannels.lastSelectedInput = channel;
    vm.indicators[SEQ_END_INDICATOR] = c.block->error || c.block->savedEnd;
  }
}
