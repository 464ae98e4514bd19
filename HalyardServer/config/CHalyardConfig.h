// The record of one web application as the server reads it from the
// registry: the key "Web Applications\<name>" under the server key of the
// local machine, and the two time-outs of the server key itself. The
// constructor reads the whole record at once; whoever needs a stable view
// keeps a copy. A value that is missing, of the wrong type, too long or not
// terminated takes its default, silently.
#pragma once
#include <cstdint>
#include <list>
#include <string>

// The server's own key, and the key holding one subkey per application.
extern const char16_t HALYARD_SERVER_KEY[];
extern const char16_t HALYARD_APPLICATIONS_KEY[];

enum HALYARD_OPERATION_MODE : uint32_t {
  HALYARD_MODE_NORMAL = 0,
  HALYARD_MODE_MASTER = 1,   // sessions run on the slave nodes
  HALYARD_MODE_SLAVE = 2,
};

class CHalyardConfig {
 public:
  // One slave node of a master: its dotted IPv4 address, port and share.
  struct NodeConfig {
    std::u16string Name;
    uint16_t Port = 8000;
    uint32_t Weight = 1;
  };

  // The application's key could not be opened.
  class CReadConfigException {
   public:
    explicit CReadConfigException(std::u16string text) : text_(std::move(text)) {}
    const std::u16string& GetText() const { return text_; }

   private:
    std::u16string text_;
  };

  // Reads the record of the application; throws CReadConfigException
  // ("Unable to read configuration for " and the name) when its key does
  // not open.
  explicit CHalyardConfig(const std::u16string& applicationName);

  std::u16string GetProgramPath() const { return ProgramPath; }
  std::u16string GetProgramParameters() const { return ProgramParameters; }

  std::u16string Name;
  std::u16string ProgramPath;
  std::u16string ProgramParameters;
  std::u16string LogFile;            // empty: no event log of its own
  bool UseConnectorPool = false;
  bool Enabled = true;               // "Disable" is 0
  bool LogAccess = true;
  uint32_t MaxLogEntries = 0;        // 0: keep all
  uint32_t OperationMode = HALYARD_MODE_NORMAL;
  uint32_t MinPool = 0;
  uint32_t MaxPool = 1;              // at least MinPool, at least 1
  bool PurgePoolDaily = false;       // takes precedence over the interval
  uint32_t PurgePoolInterval = 0;    // seconds; 0: none
  int32_t PurgeHour = 0, PurgeMinute = 0, PurgeSecond = 0;   // 0 when no daily purge
  uint32_t MessageTimeout = 20000;        // milliseconds
  uint32_t TransactionTimeout = 120000;   // milliseconds
  std::list<NodeConfig> Nodes;       // in the registry's order
};
