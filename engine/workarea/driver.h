// The registry of table drivers by name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dbs {

class WorkArea;

class Driver {
 public:
  using Factory = std::function<std::unique_ptr<WorkArea>(const Driver&)>;
  Driver(std::string name, std::string parent, Factory factory)
      : name_(std::move(name)), parent_(std::move(parent)), factory_(std::move(factory)) {}
  const std::string& name() const { return name_; }
  // Name of the driver this one builds on ("" for "DBF").
  const std::string& parent() const { return parent_; }
  std::unique_ptr<WorkArea> NewArea() const { return factory_(*this); }

 private:
  std::string name_;
  std::string parent_;
  Factory factory_;
};

// Registered drivers, in registration order: "DBF", "DBFFPT", "DBFNTX",
// "DBFCDX", "DBFBLOB".
const Driver* FindDriver(const std::string& name);
std::vector<std::string> DriverNames();

}  // namespace dbs
