/*
 * Fills the list pane with statistics, sessions, processes or event log entries, as the document's
 * view kind says. RefreshContent chooses the view; the statistics are read in one call, while the
 * other views connect the sink, start an enumeration and build rows from the events that arrive.
 * m_baseline decides between the two ways to refresh: 0.0 means the rows are built from nothing,
 * another value means the existing rows are updated in place. It is stored after a successful
 * refresh and reset when the counters show that rows came or went. Failed calls of the statistics
 * object travel as STAT_ERROR_T up to the method that handles them.
 */
#include "admin/helmdesk/core/CStatList.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "admin/helmdesk/core/HelmHelpers.h"
#include "admin/helmdesk/core/HelmNames.h"
#include "admin/helmdesk/core/HelmText.h"
#include "HalyardServer/stats/CServerStatInfo.h"
#include "platform/com/connpoint.h"
#include "platform/com/errorinfo.h"
#include "platform/com/oledate.h"
#include "platform/com/vartext.h"
#include "platform/com/untypeddispatch.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"

namespace helm {
namespace {
constexpr double HALF_SECOND = 5.787037037037037e-6;  // in days

// A failed call of the statistics object.
struct STAT_ERROR_T {
  HRESULT hr;
};

// The index is the column set's number, with an empty set 0 for no view. Beside each title stands
// a sample text whose measured width becomes the column's first width. The event handlers address
// cells by position, so a change of column order here must be made there too.
const std::vector<COLUMN_T> SETS[5] = {
    {},
    {{"Counter", "Current Sessions          "}, {"Value", "00:00:00:00:00:00:00:00  "}},
    {{"Session ID", "XXX:XXXXXXXX        "},
     {"IP Address", "255.255.255.255    "},
     {"Client Messages", "Client Messages     "},
     {"Server Messages", "Server Messages     "},
     {"Time", "00:00:00:00 "},
     {"Last Accessed", "Last Accessed     "}},
    {{"Slave Node", "255.255.255.255    "},
     {"Client Messages", "Client Messages     "},
     {"Server Messages", "Server Messages     "},
     {"Time", "00:00:00:00 "},
     {"Last Accessed", "Last Accessed     "}},
    {{"Time", "12/12/2003 00:00:00 PM    "},
     {"Session ID", "XXX:XXXXXXXX        "},
     {"IP Address", "255.255.255.255    "},
     {"Type", "Type         "},
     {"Description", "Description Description Description "}},
};

// In the order of the values in ShowStatistics: the eight counters as GetHalyardInfo returns them,
// then the two times.
const char* const STAT_LABELS[10] = {"Current Sessions",  "Peak Sessions",   "Total Sessions", "Current Processes",
                                     "Peak Processes",    "Total Processes", "Client Messages", "Server Messages",
                                     "Time",              "Last Accessed"};

std::string unsignedText(uint32_t n) { return std::to_string(n); }

// The integer of a text's leading digits (0 when it starts otherwise).
unsigned long long leadingNumber(const std::string& s) {
  // Lets counts compare by value, so that 9 comes before 10, which a text comparison would turn
  // round. "12:30" gives 12. Stopping above 48 bits keeps the multiplication from overflowing on a
  // long run of digits.
  unsigned long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    n = n * 10 + unsigned(c - '0');
    if (n > 0xFFFFFFFFFFFFull) break;
  }
  return n;
}

// The system's word order of two texts: letters compared alike first; at
// the first difference of case only, lower case sorts first.
int compareTexts(const std::string& a, const std::string& b) {
  // Length is compared before case, so "ab" comes before "ABC", and "a" before "A" is decided
  // last. The casts to unsigned char are needed because tolower and islower are undefined for
  // negative values other than EOF.
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return std::islower(static_cast<unsigned char>(a[i])) ? -1 : 1;
  return 0;
}

bool parseDateTime(const std::string& text, double* out) {
  std::u16string w = helmWide(text);
  return SUCCEEDED(VarDateFromStr(w.c_str(), LOCALE_USER_DEFAULT, 0, out));
}

// The argument `i` of an event (counted from the first) as a type; throws
// on a mismatch, which the sink answers as a failure.
VARIANT argument(DISPPARAMS* p, uint32_t i, VARTYPE vt) {
  // Automation passes arguments last to first: of 7 arguments, number 0 is rgvarg[6]. The
  // converted value belongs to the caller, so textArg clears its string, while the numeric helpers
  // have nothing to free.
  VARIANT out;
  VariantInit(&out);
  if (!p || i >= p->cArgs || FAILED(VariantChangeType(&out, &p->rgvarg[p->cArgs - 1 - i], 0, vt)))
    throw STAT_ERROR_T{DISP_E_TYPEMISMATCH};
  return out;
}
std::string textArg(DISPPARAMS* p, uint32_t i) {
  VARIANT v = argument(p, i, VT_BSTR);
  std::string s = helmNarrow(v.bstrVal);
  VariantClear(&v);
  return s;
}
uint32_t countArg(DISPPARAMS* p, uint32_t i) { return argument(p, i, VT_UI4).ulVal; }
double dateArg(DISPPARAMS* p, uint32_t i) { return argument(p, i, VT_R8).dblVal; }

// A method of the statistics object with the application's name (and
// further texts) as arguments; throws when it fails.
void callWithTexts(IDispatch* stats, DISPID id, const std::vector<std::string>& texts) {
  // The texts go in reversed, as Invoke expects: {application, session} becomes args[0] = session
  // and args[1] = application. The variants are cleared before the result is tested, so the
  // strings are also freed when the call fails.
  std::vector<VARIANT> args;
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) args.push_back(helmBstrVariant(*it));
  DISPPARAMS params{args.data(), nullptr, uint32_t(args.size()), 0};
  SetErrorInfo(0, nullptr);  // what a failure describes is this call's own
  HRESULT hr = stats->Invoke(id, IID{}, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  for (VARIANT& v : args) VariantClear(&v);
  if (FAILED(hr)) throw STAT_ERROR_T{hr};
}
}  // namespace

const std::vector<COLUMN_T>& helmColumnSet(uint32_t set) { return SETS[set < 5 ? set : 0]; }

// Gives hours, minutes and seconds with at least two digits each; hours run on past 24. A
// difference of 1.5 days becomes 129600.5 with the added half second, is cut to 129600 and reads
// "36:00:00". A start later than now gets a minus sign.
std::string helmElapsedText(double now, double then) {
  // Half a second away from zero, counted in whole seconds so that a
  // difference of exactly half a second rounds up at any precision.
  double days = now - then;
  bool negative = days < 0;
  double total = std::floor((std::fabs(days) + HALF_SECOND) * 86400 + 1e-6);
  // Written as a negated test so that NaN is caught too; such a value, or one too large, shows as
  // zero time instead of reaching the integer conversion.
  if (!(total < 9e15)) total = 0;
  long long seconds = static_cast<long long>(total);
  char buf[64];
  // Less than half a second ahead is no time at all, and has no sign.
  std::snprintf(buf, sizeof buf, "%s%.2lld:%.2lld:%.2lld", negative && seconds > 0 ? "-" : "", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buf;
}

std::string helmDateTimeText(double date) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) return {};
  // Hours 0 and 12 both show as 12, and 13 shows as 1 with PM. A date that cannot be converted has
  // already given an empty text.
  unsigned hour = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u/%u/%u %u:%.2u:%.2u %s", st.wMonth, st.wDay, st.wYear, hour, st.wMinute,
                st.wSecond, st.wHour < 12 ? "AM" : "PM");
  return buf;
}

// The list's sink of the statistics events. Its reference count does
// nothing: it lives as long as the list.
class CStatList::Sink final : public UntypedDispatch<IDispatch> {
 public:
  explicit Sink(CStatList& list) : list_(list) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == DIID_IServerStatInfoEvents_12_0 || iid == IDispatch::IID_ || iid == IUnknown::IID_) {
      *out = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The constant counts mean that no Release can delete the sink; the list's destructor does that.
  // QueryInterface can therefore hand out the pointer without counting it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  // The arguments are converted before the list's handler is entered, so an event with a missing
  // or unsuitable argument changes no row and returns the error code to the sender.
  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*, uint32_t*) override {
    try {
      switch (id) {
        case DISPID_EVENT_SESSION_INFO:
          list_.OnSessionInfo(textArg(p, 0), textArg(p, 1), textArg(p, 2), countArg(p, 3), countArg(p, 4),
                              dateArg(p, 5), dateArg(p, 6));
          return S_OK;
        case DISPID_EVENT_LOG_ENTRY:
          list_.OnEventLogEntry(countArg(p, 0), dateArg(p, 1), textArg(p, 2), textArg(p, 3), textArg(p, 4));
          return S_OK;
        case DISPID_EVENT_PROCESS_INFO:
          list_.OnProcessInfo(countArg(p, 0), textArg(p, 1), countArg(p, 2), countArg(p, 3), dateArg(p, 4),
                              dateArg(p, 5));
          return S_OK;
        default:
          return DISP_E_MEMBERNOTFOUND;
      }
    } catch (const STAT_ERROR_T& e) {
      return e.hr;
    }
  }

 private:
  CStatList& list_;
};

CStatList::CStatList(CHelmdeskDoc& doc) : m_doc(doc), m_sink(new Sink(*this)) {}
CStatList::~CStatList() { delete m_sink; }

// Must run before OnUpdate has any effect, since it fills the column sets that SelectColumnSet
// shows. Without a measuring function a width is the sample's number of characters. Sorting starts
// again from its defaults.
void CStatList::InitialUpdate(const std::function<int(const std::string&)>& measure) {
  for (uint32_t set = 1; set < 5; ++set) {
    m_columns[set] = SETS[set];
    for (COLUMN_T& c : m_columns[set]) c.width = measure ? measure(c.sample) : int(c.sample.size());
  }
  for (SORT_T& s : m_sort) s = SORT_T{};
  m_initialised = true;
  if (onTitle) onTitle();
  RefreshContent();
}

void CStatList::OnUpdate() {
  if (!m_initialised) return;  // the columns are not measured yet
  // Forces a full rebuild, as the application or the kind of view may have changed since the rows
  // were made.
  m_baseline = 0.0;
  if (onTitle) onTitle();
  RefreshContent();
}

void CStatList::DeleteAllRows() {
  m_rows.clear();
  m_selected = -1;
}

void CStatList::SelectColumnSet(uint32_t set) {
  DeleteAllRows();
  m_baseline = 0.0;
  // The widths of the columns on show go back into the set being left before m_shown is replaced,
  // so they return when that set is shown again.
  if (m_columnSet != SET_NONE)
    for (size_t i = m_shown.size(); i-- > 0;)
      if (i < m_columns[m_columnSet].size()) m_columns[m_columnSet][i].width = m_shown[i].width;
  m_shown.clear();
  m_columnSet = set < 5 ? set : SET_NONE;
  if (m_columnSet != SET_NONE) m_shown = m_columns[m_columnSet];
}

void CStatList::SetColumnWidth(size_t column, int width) {
  // Changes the shown copy alone; SelectColumnSet carries it back to the stored set at the next
  // switch.
  if (column < m_shown.size()) m_shown[column].width = width;
}

// Sets 2 to 4 can be sorted and use sort entries 0 to 2, hence the subtraction; other sets report
// column 0, ascending.
int CStatList::SortColumn(uint32_t set) const { return set >= 2 && set <= 4 ? m_sort[set - 2].column : 0; }
bool CStatList::SortDescending(uint32_t set) const { return set >= 2 && set <= 4 && m_sort[set - 2].descending; }

void CStatList::RefreshContent() {
  // A refresh that is asked for while another runs is dropped, because both would change the same
  // rows and baseline.
  if (m_busy) return;
  m_busy = true;
  try {
    switch (m_doc.GetViewKind()) {
      case VIEW_STATISTICS: ShowStatistics(); break;
      case VIEW_SESSIONS: ShowEnumerated(SET_SESSIONS); break;
      case VIEW_PROCESSES: ShowEnumerated(SET_PROCESSES); break;
      case VIEW_EVENT_LOG: ShowEnumerated(SET_EVENT_LOG); break;
      default: SelectColumnSet(SET_NONE); break;
    }
  } catch (const STAT_ERROR_T&) {
    // The rows made so far stay on show. Dropping the cached object keeps the next refresh from
    // using one whose call has just failed.
    ++m_failures;
    m_doc.ReleaseStatInfo();  // made anew at the next refresh
  }
  m_busy = false;
}

CStatList::INFO_T CStatList::GetHalyardInfo(IDispatch* stats) {
  INFO_T info{};
  VARIANT args[11];
  for (VARIANT& v : args) VariantInit(&v);
  // Last to first: the two dates, the eight counters, the name.
  for (int i = 0; i < 8; ++i) {
    // Invoke takes the arguments in reverse, so counts[0] sits in args[9] and counts[7] in
    // args[2]. The object writes through these pointers straight into info, which must therefore
    // outlive the call. The name in args[10] is the one argument that owns memory and needs
    // clearing.
    args[9 - i].vt = VT_UI4 | VT_BYREF;
    args[9 - i].byref = &info.counts[i];
  }
  args[1].vt = VT_R8 | VT_BYREF;
  args[1].byref = &info.startTime;
  args[0].vt = VT_R8 | VT_BYREF;
  args[0].byref = &info.lastAccess;
  args[10] = helmBstrVariant(m_doc.GetCurrentApp());
  DISPPARAMS params{args, nullptr, 11, 0};
  HRESULT hr =
      stats->Invoke(DISPID_STAT_GET_INFO, IID{}, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  VariantClear(&args[10]);
  if (FAILED(hr)) throw STAT_ERROR_T{hr};
  return info;
}

// With store set, this remembers the last access time and the counters as the state the rows now
// show. Otherwise it compares the current state with the remembered one and sets the baseline to
// 0.0 when the view needs new rows.
void CStatList::CheckBaseline(bool store) {
  ComRef<IDispatch> stats = m_doc.GetStatInfo();
  if (!stats) {
    m_baseline = 0.0;
    return;
  }
  INFO_T info = GetHalyardInfo(stats.get());
  if (store) {
    m_baseline = info.lastAccess;
    std::copy(info.counts, info.counts + 8, m_baseCounts);
    return;
  }
  // Totals are compared beside the current numbers: if one session ends and another starts, the
  // current count may stay at 3 while the total goes from 7 to 8.
  bool sessions = info.counts[0] != m_baseCounts[0] || info.counts[2] != m_baseCounts[2];
  bool processes = info.counts[3] != m_baseCounts[3] || info.counts[5] != m_baseCounts[5];
  if (info.lastAccess == m_baseline && !sessions && !processes) return;
  // A newer access time alone does not rebuild the session or process list, whose rows are updated
  // in place; for the event log any difference leads to a new reading.
  if ((m_columnSet == SET_SESSIONS && sessions) || (m_columnSet == SET_PROCESSES && processes) ||
      m_columnSet == SET_EVENT_LOG)
    m_baseline = 0.0;
}

void CStatList::ShowStatistics() {
  if (m_columnSet == SET_STATISTICS) CheckBaseline(false);
  else SelectColumnSet(SET_STATISTICS);
  ComRef<IDispatch> stats = m_doc.GetStatInfo();
  if (!stats) {
    DeleteAllRows();
    return;
  }
  // Read after CheckBaseline or SelectColumnSet, either of which may have reset it.
  bool rebuild = m_baseline == 0.0;
  if (rebuild) DeleteAllRows();
  // One clock reading serves both times, so the two elapsed texts refer to the same moment.
  double now = CurrentOleDate();
  INFO_T info = GetHalyardInfo(stats.get());
  std::string values[10];
  for (int i = 0; i < 8; ++i) values[i] = std::to_string(int32_t(info.counts[i]));
  values[8] = helmElapsedText(now, info.startTime);
  values[9] = helmElapsedText(now, info.lastAccess);
  for (uint32_t i = 0; i < 10; ++i) {
    // After a rebuild the list is empty and the ten rows are appended; otherwise the labels stay
    // and just the value cells change, which also keeps the selection.
    if (rebuild || i >= m_rows.size()) {
      if (i >= m_rows.size()) AppendRow(STAT_LABELS[i]);
      m_rows[i].cells[0] = STAT_LABELS[i];
    }
    SetCell(m_rows[i], 1, values[i]);
  }
  CheckBaseline(true);
}

// Sessions, processes or the event log: the rows from the events of one
// enumeration call.
void CStatList::ShowEnumerated(uint32_t set) {
  if (m_columnSet == set) CheckBaseline(false);
  else SelectColumnSet(set);
  ComRef<IDispatch> stats = m_doc.GetStatInfo();
  if (!stats) {
    DeleteAllRows();
    return;
  }
  if (set == SET_EVENT_LOG && m_baseline != 0.0) return;  // read again only after a change
  if (m_baseline == 0.0) DeleteAllRows();
  Enumerate(stats.get(), set == SET_SESSIONS    ? DISPID_STAT_ENUM_SESSIONS
                         : set == SET_PROCESSES ? DISPID_STAT_ENUM_PROCESSES
                                                : DISPID_STAT_ENUM_EVENT_LOG);
  Sort();
  // Comes last on purpose: if the enumeration throws during a rebuild, the baseline remains 0.0
  // and the next refresh starts from an empty list.
  CheckBaseline(true);
}

void CStatList::Enumerate(IDispatch* stats, DISPID method) {
  void* c = nullptr;
  HRESULT hr = stats->QueryInterface(IConnectionPointContainer::IID_, &c);
  // A call that reports success but gives no pointer is treated as a missing interface, so the
  // code below can rely on the pointer.
  if (FAILED(hr) || !c) throw STAT_ERROR_T{FAILED(hr) ? hr : E_NOINTERFACE};
  auto container = ComRef<IConnectionPointContainer>::Adopt(static_cast<IConnectionPointContainer*>(c));
  IConnectionPoint* p = nullptr;
  hr = container->FindConnectionPoint(DIID_IServerStatInfoEvents_12_0, &p);
  if (FAILED(hr) || !p) throw STAT_ERROR_T{FAILED(hr) ? hr : E_NOINTERFACE};
  auto point = ComRef<IConnectionPoint>::Adopt(p);
  uint32_t cookie = 0;
  hr = point->Advise(static_cast<IDispatch*>(m_sink), &cookie);
  if (FAILED(hr)) throw STAT_ERROR_T{hr};
  // The sink is connected for this call only, also when it fails.
  struct UNADVISE_T {
    IConnectionPoint* point;
    uint32_t cookie;
    ~UNADVISE_T() { point->Unadvise(cookie); }
  } unadvise{point.get(), cookie};
  callWithTexts(stats, method, {m_doc.GetCurrentApp()});
}

// The pointer leads into m_rows and is valid until a row is appended or the rows are sorted.
ROW_T* CStatList::FindRow(uint32_t data) {
  for (ROW_T& r : m_rows)
    if (r.data == data) return &r;
  return nullptr;
}

uint32_t CStatList::AppendRow(const std::string& first) {
  ROW_T row;
  // The row's number in order of arrival, from 0. It stays with the row when Sort moves it and
  // remains unique because rows are never removed singly. CompareRows and the selection rely on
  // it.
  row.data = uint32_t(m_rows.size());
  // At least one cell is made even when no columns are shown, so that cells[0] exists.
  row.cells.assign(std::max<size_t>(m_shown.size(), 1), std::string());
  row.cells[0] = first;
  m_rows.push_back(std::move(row));
  return uint32_t(m_rows.size() - 1);
}

void CStatList::SetCell(ROW_T& row, size_t column, const std::string& text) {
  if (row.cells.size() <= column) row.cells.resize(column + 1);
  row.cells[column] = text;
}

void CStatList::OnSessionInfo(const std::string&, const std::string& sessionId, const std::string& address,
                              uint32_t clientMessages, uint32_t serverMessages, double startTime, double lastAccess) {
  // In an update the row is found by its session ID, not by order of arrival, since sessions may
  // come and go between two enumerations.
  ROW_T* row = nullptr;
  if (m_baseline != 0.0) {
    for (ROW_T& r : m_rows)
      if (!r.cells.empty() && r.cells[0] == sessionId) {
        row = &r;
        break;
      }
    if (!row) return;  // a new session: the count change rebuilds the list next time
  } else {
    row = &m_rows[AppendRow(sessionId)];
  }
  double now = CurrentOleDate();
  SetCell(*row, 1, address);
  SetCell(*row, 2, unsignedText(clientMessages));
  SetCell(*row, 3, unsignedText(serverMessages));
  SetCell(*row, 4, helmElapsedText(now, startTime));
  SetCell(*row, 5, helmElapsedText(now, lastAccess));
}

void CStatList::OnProcessInfo(uint32_t index, const std::string& node, uint32_t clientMessages,
                              uint32_t serverMessages, double createTime, double lastAccess) {
  // In an update the event's index is matched with the row's arrival number, which still works
  // after sorting. Unlike an unknown session, a process without a row is appended at once.
  ROW_T* row = m_baseline != 0.0 ? FindRow(index) : nullptr;
  if (row) SetCell(*row, 0, node);
  else row = &m_rows[AppendRow(node)];
  double now = CurrentOleDate();
  SetCell(*row, 1, unsignedText(clientMessages));
  SetCell(*row, 2, unsignedText(serverMessages));
  SetCell(*row, 3, helmElapsedText(now, createTime));
  SetCell(*row, 4, helmElapsedText(now, lastAccess));
}

void CStatList::OnEventLogEntry(uint32_t eventId, double logTime, const std::string& sessionId,
                                const std::string& address, const std::string& message) {
  // Entries can be appended without a search because ShowEnumerated empties the list before it
  // reads the log. The reference stays valid, as nothing is appended while the cells are filled.
  ROW_T& row = m_rows[AppendRow(helmDateTimeText(logTime))];
  SetCell(row, 1, sessionId);
  SetCell(row, 2, address);
  SetCell(row, 3, unsignedText(eventId));
  SetCell(row, 4, message);
}

// Takes item data instead of positions and gives a negative, zero or positive result in the
// current sort order. Rows that cannot be found, and column sets without sorting, compare as
// equal.
int CStatList::CompareRows(uint32_t data1, uint32_t data2) const {
  if (m_columnSet < SET_SESSIONS || m_columnSet > SET_EVENT_LOG) return 0;
  const SORT_T& sort = m_sort[m_columnSet - 2];
  const ROW_T *a = nullptr, *b = nullptr;
  for (const ROW_T& r : m_rows) {
    if (r.data == data1) a = &r;
    if (r.data == data2) b = &r;
  }
  if (!a || !b) return 0;
  size_t col = size_t(sort.column);
  std::string x = col < a->cells.size() ? a->cells[col] : std::string();
  std::string y = col < b->cells.size() ? b->cells[col] : std::string();
  // Swapping the texts reverses the order for the comparisons below, and equal cells still give 0.
  if (sort.descending) std::swap(x, y);
  // Log times are compared as dates, since as text "10/1/2003" would come before "9/1/2003".
  if (m_columnSet == SET_EVENT_LOG && col == 0) {
    double dx = 0, dy = 0;
    if (!parseDateTime(x, &dx) || !parseDateTime(y, &dy)) return 0;
    return dx > dy ? 1 : dx < dy ? -1 : 0;
  }
  if (m_columnSet != SET_EVENT_LOG && (col == 2 || col == 3)) {
    unsigned long long nx = leadingNumber(x), ny = leadingNumber(y);
    return nx > ny ? 1 : nx < ny ? -1 : 0;
  }
  return compareTexts(x, y);
}

void CStatList::Sort() {
  // The selection follows its row.
  bool hasSelection = m_selected >= 0 && size_t(m_selected) < m_rows.size();
  uint32_t selectedData = hasSelection ? m_rows[size_t(m_selected)].data : 0;
  // The comparison finds rows by their item data, so the rows stay in place
  // while their order is worked out.
  std::vector<size_t> order(m_rows.size());
  // Sorting positions with a stable sort keeps rows with equal cells in their previous order, so a
  // repeated refresh does not shuffle them.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return CompareRows(m_rows[a].data, m_rows[b].data) < 0; });
  std::vector<ROW_T> sorted;
  sorted.reserve(m_rows.size());
  for (size_t i : order) sorted.push_back(std::move(m_rows[i]));
  m_rows = std::move(sorted);
  if (hasSelection)
    for (size_t i = 0; i < m_rows.size(); ++i)
      if (m_rows[i].data == selectedData) m_selected = int(i);
}

void CStatList::ColumnClick(int column) {
  if (m_columnSet < SET_SESSIONS || m_columnSet > SET_EVENT_LOG) return;
  if (column < 0 || size_t(column) >= m_shown.size()) return;
  SORT_T& sort = m_sort[m_columnSet - 2];
  // Must be worked out before the column is stored, or the comparison would always hold. A second
  // click on the same column reverses the order; a click on another one starts ascending.
  sort.descending = column == sort.column && !sort.descending;
  sort.column = column;
  Sort();
}

// Reads the registry at each call, so a value written by the options' Save counts from the next
// call on. A missing key, another type or another size gives 0.
uint32_t CStatList::ReadRefreshInterval() {
  HKEY key = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SERVER_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD value = 0, type = 0, size = sizeof value;
  LSTATUS rc = RegQueryValueExA(key, "RefreshInterval", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : 0;
}

bool CStatList::CanTerminateSession() const {
  return m_doc.GetViewKind() == VIEW_SESSIONS && m_selected >= 0 && size_t(m_selected) < m_rows.size();
}

// The error's description (the object's error information, else the
// system's text of the code) in a message.
void CStatList::ShowFailure(HRESULT hr) {
  std::string text;
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands over the thread's error object and clears it, so the reference and the
  // description string must be freed here.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    BSTR d = nullptr;
    if (SUCCEEDED(info->GetDescription(&d)) && d) {
      text = helmNarrow(d);
      SysFreeString(d);
    }
    info->Release();
  }
  if (text.empty()) {
    // Codes of this form wrap a Windows error in their low 16 bits: 0x80070005 is looked up as
    // error 5, while 0x80040154 is shown as "Error 0x80040154".
    if ((uint32_t(hr) & 0xFFFF0000u) == 0x80070000u) text = helmErrorText(DWORD(hr) & 0xFFFF);
    else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "Error 0x%08X", unsigned(hr));
      text = buf;
    }
  }
  m_doc.Prompt().Ask(text, ADMIN_CAPTION, MB_OK | MB_ICONEXCLAMATION);
}

void CStatList::TerminateSelectedSession() {
  if (!CanTerminateSession()) return;
  // Copied before the object is called, so the ID does not depend on the rows staying unchanged.
  // The list itself is not refreshed here; the row goes at a later refresh.
  std::string session = m_rows[size_t(m_selected)].cells[0];
  ComRef<IDispatch> stats = m_doc.GetStatInfo();
  if (!stats) return;
  try {
    callWithTexts(stats.get(), DISPID_STAT_TERMINATE_SESSION, {m_doc.GetCurrentApp(), session});
  } catch (const STAT_ERROR_T& e) {
    ShowFailure(e.hr);
  }
}

void CStatList::ClearEventLog() {
  ComRef<IDispatch> stats = m_doc.GetStatInfo();
  if (!stats) return;
  try {
    callWithTexts(stats.get(), DISPID_STAT_CLEAR_EVENT_LOG, {m_doc.GetCurrentApp()});
  } catch (const STAT_ERROR_T& e) {
    // The local reference is given up before the message box, so it is not held for as long as the
    // user leaves the box open.
    stats = {};
    ShowFailure(e.hr);
    return;
  }
  stats = {};
  // Without this reset ShowEnumerated could take the log as unchanged and return early; with it
  // the emptied log is read again at once.
  m_baseline = 0.0;
  RefreshContent();
}
}  // namespace helm
