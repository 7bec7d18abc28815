#pragma once
// Passweaver: the swath generator library (libPassweaver.so).
//
// Turns one multi-layer head-image job file into the printer's record
// stream. The caller derives from PWCallbackInterface to receive the records
// and the progress, creates a generator with Passweaver::Create for its
// configuration folder ("HeadsConfiguration.xml", "PrintModes.xml" and the
// pass masks), calls Generate once per layer file and destroys the generator
// with Passweaver::Delete.
//
// Every callback is made synchronously on the thread that called Generate;
// the library starts no thread. Errors leave the library as
// std::runtime_error (bad arguments as std::invalid_argument).

#include <cstdint>

// The library is built with hidden visibility; only what carries this mark
// is exported.
#define PASSWEAVER_API __attribute__((visibility("default")))

namespace Quorvan {

// Receives the record stream and the progress of a run. The library never
// destroys a callback object.
class PASSWEAVER_API PWCallbackInterface {
public:
  PWCallbackInterface();
  PWCallbackInterface(const PWCallbackInterface& other);
  PWCallbackInterface& operator=(const PWCallbackInterface& other);

  // The next `length` bytes of the record stream, valid only during the
  // call. A null pointer with length 0 closes a record or a piece. Returning
  // false stops the run. The default accepts and ignores the data.
  virtual bool TransferData(void* data, std::int32_t length);
  // Progress of the run in percent. The default does nothing.
  virtual void SetProgress(double percent);
};

// The generator. Objects come from Create and go through Delete only.
class PASSWEAVER_API Passweaver {
public:
  Passweaver();
  Passweaver(const Passweaver& other);
  Passweaver& operator=(const Passweaver& other);

  // Runs the job file at `path` (8-bit, UTF-8) under the generator's lock.
  // `sendJobRecords` asks for the job's settings and preview records before
  // its layers (the first call of a job). True when the run went through;
  // false when the callback stopped it or the file held no layer.
  virtual bool Generate(const char* path, bool sendJobRecords) = 0;
  // The same with a zero-terminated UTF-16 path.
  virtual bool Generate(const char16_t* path, bool sendJobRecords) = 0;
  // Sets the input of the next Run; takes no lock.
  virtual void SetInput(const char* path, bool sendJobRecords) = 0;
  virtual void SetInput(const char16_t* path, bool sendJobRecords) = 0;
  // One run on the input set last; takes no lock.
  virtual bool Run() = 0;

  // A new generator for `callback` (may be null: nothing is sent) and the
  // configuration folder `folder` (may be empty: the current directory).
  // Throws std::runtime_error when the folder or its configuration cannot
  // be read.
  static Passweaver* Create(PWCallbackInterface* callback, const char* folder);
  // Destroys a generator made by Create; does nothing for null. Must not be
  // called while a Generate of the same object runs.
  static void Delete(Passweaver* generator);
};

} // namespace Quorvan
