// Requests the runtime answers: evaluations (synchronous and for a listener
// window) and growing a buffer of the program. The host's thread queues a
// job; the debug thread serves it in the paused wait, lets the runtime run
// to answer and takes the answer at state 8 or 9.
#include <cstring>
#include <stdexcept>
#include <thread>

#include "engine/CDebuggerEngine.h"
#include "engine/TextHelpers.h"
#include "expr/CExpressionEvaluator.h"
#include "expr/CRTExpressionParser.h"
#include "expr/IcodeTranslation.h"
#include "expr/ValueText.h"
#include "platform/user/winuser.h"
#include "value.h"

namespace dbg {
namespace {
const char LIMITED_BREAK[] = "Error: unable to evaluate runtime expression in limited break mode";
const char TOO_LONG[] = "Error: expression too long";
const char ERROR_PREFIX[] = "Error: ";
const char INTERNAL_ERROR[] = "Internal Error: ";
enum : int32_t { TYPE_ERROR = 26 };
}  // namespace

std::unique_lock<std::recursive_mutex> CDebuggerEngine::LockHeldProgram() {
  std::unique_lock<std::recursive_mutex> g(context_.Lock());
  if (std::this_thread::get_id() != debugThread_.get_id())
    runtimeAnswered_.wait(g, [&] { return !runtimeAnswering_; });
  return g;
}

void CDebuggerEngine::RuntimeAnswered() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  runtimeAnswering_ = false;
  runtimeAnswered_.notify_all();
}

HRESULT CDebuggerEngine::Eval(const std::string& expr, std::string* result, bool* retVal) {
  // The debugger's own evaluation reads the program: it waits while the
  // program runs for the runtime's answer to another job, and keeps the
  // lock while it reads, so that no job lets the program run meanwhile.
  std::unique_lock<std::recursive_mutex> g = LockHeldProgram();
  if (!part_.view || signals_.IsSet(SIG_RUN)) {
    if (retVal) *retVal = false;
    return S_OK;
  }
  try {
    std::string text;
    int32_t kind;
    if (expr::IsRuntimeExpression(symbols_, expr)) {
      g.unlock();   // the debug thread serves the job
      text = RunExpressionJob(expr);
      kind = TYPE_STRING;
    } else {
      expr::ResultType value = expr::impl::CExpressionEvaluator(*this).Evaluate(expr);
      text = expr::ResultToText(value);
      kind = value.Kind();
    }
    if (result) *result = kind == TYPE_STRING && !text.empty() ? "\"" + text + "\"" : text;
    if (retVal) *retVal = true;
    return S_OK;
  } catch (const std::logic_error& e) {
    if (!g.owns_lock()) g.lock();
    errorDescription_ = std::string(INTERNAL_ERROR) + e.what();
    return DISP_E_EXCEPTION;
  } catch (const std::runtime_error& e) {
    if (result) *result = std::string("[Error: ") + e.what() + "]";
    if (retVal) *retVal = false;
    return S_OK;
  }
}

std::string CDebuggerEngine::RunExpressionJob(const std::string& text) {
  std::shared_ptr<RuntimeJobQueue> jobs;
  auto* job = new RuntimeExprJob;
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    if (!sessionActive_ || !part_.view || !jobs_) {
      delete job;
      return "";
    }
    jobs = jobs_;
    job->expression = text;
    jobs->PushFront(job);
    signals_.Set(SIG_JOB);
  }
  RuntimeJob* back = jobs->WaitForJob(job);
  if (!back) return "";
  std::string answer = job->result;
  delete job;
  return answer;
}

HRESULT CDebuggerEngine::AsyncEval(void* hWndListener, int32_t exprID, const std::string& expression) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (sessionActive_ && part_.view && jobs_) {
    auto* job = new RuntimeExprJob;
    job->expression = expression;
    job->exprID = exprID;
    job->listener = uint32_t(reinterpret_cast<uintptr_t>(hWndListener));
    jobs_->PushBack(job);
    signals_.Set(SIG_JOB);
  }
  return S_OK;
}

HRESULT CDebuggerEngine::ReallocProgramBuffer(uint32_t pData, int32_t size, uint32_t* retVal) {
  std::shared_ptr<RuntimeJobQueue> jobs;
  auto* job = new RuntimeReallocJob;
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    // A size of 0 would reach the runtime as no request at all (it would
    // go on running), and one below 0 grows nothing.
    if (!sessionActive_ || !part_.view || !jobs_ || part_.runState != RUN_PAUSED || size <= 0) {
      delete job;
      return E_FAIL;
    }
    jobs = jobs_;
    job->address = pData;
    job->size = size;
    jobs->PushFront(job);
    signals_.Set(SIG_JOB);
  }
  if (!jobs->WaitForJob(job)) return E_FAIL;
  // Without a block from the runtime (it could not grow the one named) the
  // caller's address stays as it was.
  uint32_t grown = job->newAddress;
  delete job;
  if (!grown) return E_FAIL;
  if (retVal) *retVal = grown;
  return S_OK;
}

// An answer that is not the runtime's: to the listener, else to the caller.
void CDebuggerEngine::AnswerExpressionJob(RuntimeExprJob* job, const std::string& text, int32_t type) {
  job->result = text;
  job->type = type;
  if (job->listener) {
    auto* record = new AsyncEvalResult{text, type};
    // A listener that is gone cannot free the record: it is freed here.
    if (!PostMessageA(HWND(job->listener), WM_ASYNC_EVAL_RESULT, WPARAM(job->exprID),
                      LPARAM(reinterpret_cast<uintptr_t>(record))))
      delete record;
  } else {
    jobs_->CompleteJob();
  }
}

bool CDebuggerEngine::ServeJob() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  RuntimeJob* job = jobs_ ? jobs_->PopJob() : nullptr;
  if (!job) {
    signals_.Reset(SIG_JOB);
    return false;
  }
  DBG_SHARED_T* v = part_.view;
  if (auto* e = dynamic_cast<RuntimeExprJob*>(job)) {
    if (part_.runState == RUN_LIMITED || !v) {
      AnswerExpressionJob(e, LIMITED_BREAK, TYPE_ERROR);
      return false;
    }
    std::string text;
    bool fits = false;
    try {
      fits = expr::RuntimeExpressionText(*this, e->expression, &text);
    } catch (const std::exception& failure) {
      // The debug thread goes on: a text it cannot translate is the job's answer.
      AnswerExpressionJob(e, ERROR_PREFIX + std::string(failure.what()), TYPE_ERROR);
      return false;
    }
    if (!fits) {
      AnswerExpressionJob(e, TOO_LONG, TYPE_ERROR);
      return false;
    }
    std::memset(v->expressionText, 0, sizeof v->expressionText);
    std::memcpy(v->expressionText, text.data(), text.size());
    v->expressionRequest = 1;
    runtimeAnswering_ = true;
    return true;
  }
  if (auto* r = dynamic_cast<RuntimeReallocJob*>(job)) {
    if (part_.runState == RUN_LIMITED || !v) {
      jobs_->CompleteJob();
      return false;
    }
    v->bufferAddress = r->address;
    v->bufferRequest = r->size;
    runtimeAnswering_ = true;
    return true;
  }
  return false;
}

void CDebuggerEngine::TakeExpressionResult() {
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    DBG_SHARED_T* v = part_.view;
    auto* job = jobs_ ? dynamic_cast<RuntimeExprJob*>(jobs_->Current()) : nullptr;
    if (v && job) {
      std::string text = ToAnsiString(std::string(v->resultText, strnlen(v->resultText, sizeof v->resultText)));
      if (v->evaluationFailed) AnswerExpressionJob(job, ERROR_PREFIX + text, TYPE_ERROR);
      else AnswerExpressionJob(job, text, v->resultType);
    }
  }
  // The run event is left as it is: the job was served without it, so a set
  // one is a run command of the host that came while the runtime answered
  // (a caller whose answer is in may have continued already), and taking it
  // back would leave the program paused for good.
  pauseDeadline_ = 0;
  RuntimeAnswered();
}

void CDebuggerEngine::TakeBufferResult() {
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    DBG_SHARED_T* v = part_.view;
    auto* job = jobs_ ? dynamic_cast<RuntimeReallocJob*>(jobs_->Current()) : nullptr;
    if (v) {
      if (job) job->newAddress = v->bufferAddress;
      v->bufferAddress = 0;
      v->bufferRequest = 0;
      if (job) jobs_->CompleteJob();
    }
  }
  pauseDeadline_ = 0;
  RuntimeAnswered();
}
}  // namespace dbg
