// The list pane's content without its window: for the document's current
// application, its counters, its sessions, its runtime processes or its
// event log, as rows of texts under one of four column sets. Rows are
// updated in place while the application's counts and last access are
// unchanged, rebuilt otherwise; column widths are kept per set; a column
// click sorts. The statistics object is asked anew for every operation, and
// its events arrive at the list's own sink, connected for one call only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "admin/helmdesk/core/CHelmdeskDoc.h"

namespace helm {
enum HELM_COLUMN_SET : uint32_t { SET_NONE = 0, SET_STATISTICS = 1, SET_SESSIONS = 2, SET_PROCESSES = 3, SET_EVENT_LOG = 4 };

struct COLUMN_T {
  std::string title;
  std::string sample;  // the text whose displayed width is the first width
  int width = 0;
};
struct ROW_T {
  std::vector<std::string> cells;
  uint32_t data = 0;  // the row's insertion index
};

// The column sets 1 to 4 with their titles and width samples.
const std::vector<COLUMN_T>& helmColumnSet(uint32_t set);

// "hh:mm:ss" of `now` - `then` (OLE dates): half a second rounds away from
// zero, hours are not wrapped at 24; a negative difference is "-" and the
// text of its size.
std::string helmElapsedText(double now, double then);
// An OLE date as "M/D/YYYY h:mm:ss AM"; empty outside the years 100-9999.
std::string helmDateTimeText(double date);

class CStatList {
 public:
  explicit CStatList(CHelmdeskDoc& doc);
  ~CStatList();
  CStatList(const CStatList&) = delete;
  CStatList& operator=(const CStatList&) = delete;

  // The first update: each column's width measured from its sample, the
  // sorts ascending on column 0; then RefreshContent.
  void InitialUpdate(const std::function<int(const std::string&)>& measure);
  // An update of the document: the rows are rebuilt at this refresh.
  // Ignored before the first update.
  void OnUpdate();
  void RefreshContent();
  void SelectColumnSet(uint32_t set);

  // A click on a column header (sets 2 to 4): the same column clicked again
  // turns an ascending sort descending, anything else sorts ascending.
  void ColumnClick(int column);
  // The comparison of the sort, by the rows' item data.
  int CompareRows(uint32_t data1, uint32_t data2) const;

  // The "RefreshInterval" of the server key in seconds, 0 when missing.
  static uint32_t ReadRefreshInterval();

  bool CanTerminateSession() const;
  // Ends the session of the selected row; a failure is shown.
  void TerminateSelectedSession();
  // Empties the application's event log and shows the list anew; a failure
  // is shown.
  void ClearEventLog();

  // The rows, the shown columns (with their current widths) and selection.
  const std::vector<ROW_T>& Rows() const { return m_rows; }
  const std::vector<COLUMN_T>& Columns() const { return m_shown; }
  uint32_t ColumnSet() const { return m_columnSet; }
  double Baseline() const { return m_baseline; }
  void SetColumnWidth(size_t column, int width);
  void SelectRow(int row) { m_selected = row; }
  int SelectedRow() const { return m_selected; }
  int SortColumn(uint32_t set) const;
  // How many refreshes a failing statistics call has ended.
  uint32_t Failures() const { return m_failures; }
  bool SortDescending(uint32_t set) const;

  // The events of the statistics object (also reached through the sink).
  void OnSessionInfo(const std::string& app, const std::string& sessionId, const std::string& address,
                     uint32_t clientMessages, uint32_t serverMessages, double startTime, double lastAccess);
  void OnProcessInfo(uint32_t index, const std::string& node, uint32_t clientMessages, uint32_t serverMessages,
                     double createTime, double lastAccess);
  void OnEventLogEntry(uint32_t eventId, double logTime, const std::string& sessionId, const std::string& address,
                       const std::string& message);

  // Called before each refresh of an update (the frame's title).
  std::function<void()> onTitle;

 private:
  class Sink;
  struct INFO_T {
    uint32_t counts[8];  // sessions current, peak, total; processes current, peak, total; messages
    double startTime, lastAccess;
  };
  struct SORT_T {
    int column = 0;
    bool descending = false;
  };

  void CheckBaseline(bool store);
  void ShowStatistics();
  void ShowEnumerated(uint32_t set);
  void Sort();
  void DeleteAllRows();
  INFO_T GetHalyardInfo(IDispatch* stats);
  void Enumerate(IDispatch* stats, DISPID method);
  void ShowFailure(HRESULT hr);
  ROW_T* FindRow(uint32_t data);
  uint32_t AppendRow(const std::string& first);
  void SetCell(ROW_T& row, size_t column, const std::string& text);

  CHelmdeskDoc& m_doc;
  Sink* m_sink;
  std::vector<COLUMN_T> m_columns[5];  // the descriptors of sets 1-4
  std::vector<COLUMN_T> m_shown;
  std::vector<ROW_T> m_rows;
  uint32_t m_columnSet = SET_NONE;
  double m_baseline = 0.0;
  uint32_t m_baseCounts[8] = {};
  SORT_T m_sort[3];  // sessions, processes, event log
  int m_selected = -1;
  bool m_initialised = false;
  bool m_busy = false;
  uint32_t m_failures = 0;
};
}  // namespace helm
