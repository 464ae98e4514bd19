// The interpreter's side of database transactions: begin, end and abort as
// the commands and the data sets call them, and the retry machinery that,
// after a retryable database error inside a transaction, rolls it back and
// runs it again from its begin command, up to the retry limit, once the
// object that began it agrees (message 467 answered 0).
//
// States: idle -> armed (outermost begin) -> idle (block left, outermost end
// or abort, reset) or -> unwinding (a decision after an error) -> resolved
// (back at the armed call level and subroutine depth) -> idle. While the
// begin object is asked the machine is suspended and reads as idle.
#pragma once
#include <cstdint>

enum VM_TRAN_STATE : int32_t {
  TRAN_IDLE = 1, TRAN_ARMED = 2, TRAN_UNWINDING = 3, TRAN_RESOLVED = 4,
};
// Decisions of vmTranCheckRetry.
enum VM_TRAN_DECISION : int32_t { TRAN_NO_RETRY = 0, TRAN_RETRY = 1, TRAN_GIVE_UP = 2 };
// Kinds recorded at arming: the begin commands, and the data sets.
enum : int32_t { TRAN_KIND_COMMAND = 1, TRAN_KIND_DATA_SET = 2 };
enum : int32_t { MSG_MAY_RETRY = 467 };

// ---- Transaction operations ----------------------------------------------------
// With `reread` a locked reread of the active records (and the touched set
// rebuilt), else Begin_Transaction. The outermost begin arms the retry with
// the kind and lines, records its line in system integer 97 and counts one
// run (not while deciding); every begin snapshots the data sets.
void vmBeginTransaction(int32_t reread, int32_t kind, int32_t retryLine, int32_t giveUpLine);
// End_Transaction / Abort_Transaction; when no transaction remains the retry
// is reset, the counter cleared (not while deciding) and the data-set
// snapshot dropped (end) or restored (abort).
void vmEndTransaction();
void vmAbortTransaction();

// ---- State machine (operations do nothing while suspended) --------------------
// Only when idle: records the begin object (system integer 85), the lines,
// the call level and the subroutine depth; armed.
void vmTranArm(int32_t kind, int32_t retryLine, int32_t giveUpLine);
void vmTranReset();
// Armed or resolved: back to idle once the call level or depth is below the
// armed one. Unwinding: resolved once both equal the armed ones.
void vmTranPoll();
// Only when armed: returns from subroutines down to the armed depth, records
// the result and starts unwinding.
void vmTranUnwind(int32_t result);
int32_t vmTranGetState();
int32_t vmTranGetResult();
// The retry line for result 1, the give-up line for 2, else 0.
int32_t vmTranResultLine();
// False when idle, else whether the result's line is not 0.
bool vmTranHasResultLine(int32_t result);
int32_t vmTranBeginObject();
int32_t vmTranKind();
void vmTranSuspend();
void vmTranResume();

// ---- Retry counter and the decision ------------------------------------------------
// Unless deciding: counter and system integer 97 become 0.
void vmTranClearRetries();
// Unless deciding: the counter is within the retry limit and the pending
// database error is a retryable one.
bool vmTranRetryAllowed();
// Runs of the transaction being retried (the first begin makes it 1).
int32_t vmTranRetryCount();
bool vmTranIsDeciding();
// After an error: 0 no retry handling, 1 retry, 2 give up (see above).
int vmTranCheckRetry();
// Back to the state at load (start of a run, tests).
void vmTranInit();
