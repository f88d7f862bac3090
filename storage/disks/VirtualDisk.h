#pragma once
// Writer base of every disk container. The threaded writer (VirtualDiskWriter.h) calls the
// virtual operations below; a backup or conversion creates the concrete writer, calls its
// format's CreateNewDisk_x64, feeds clusters and finally CloseDiskStream, or DeleteDiskFiles
// after a failure.
//
// Zero clusters: producers hand over every cluster they copy, zero or not. A container that
// must store zero clusters (a differencing image, whose parent would otherwise show through)
// stores them, as data or as a zero marker of its format; one that need not may leave them
// unallocated. A transform reports a zero cluster through ClusterIsZeroed and still sets
// OutSize (0 is allowed only with ClusterIsZeroed true); WriteTransformedCluster_x64 then
// receives the marker and never refuses it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "storage/disks/DiskTypes.h"

class TVirtualDiskThreadVars;

// Functions of the containers that answer with a flag and an error text let no exception out
// (a cipher's failure, an allocation): they end in
//   } catch (const std::exception& e) { return FailWithException(e, ErrorDesc); }
// which sets ErrorDesc to "ClassName : message" and answers false.
bool FailWithException(const std::exception& e, std::string& ErrorDesc);

// Output space a writer reserved for one cluster before it is transformed (an encryption whose
// initialisation vector is the physical sector needs the final file position).
struct TOutputFileAllocation {
  std::int64_t Offset_x64 = -1;  // -1: nothing reserved
  std::int32_t StartPaddingSize = 0;
  std::int32_t DataSize = 0;
  std::int32_t EndPaddingSize = 0;
};

class TVirtualDisk {
 public:
  TVirtualDisk();
  TVirtualDisk(const TVirtualDisk&) = delete;
  TVirtualDisk& operator=(const TVirtualDisk&) = delete;
  virtual ~TVirtualDisk();

  // Back to the state after construction. Subclasses reset their own state and call it.
  virtual void Clear();
  // True selects the writer thread's transforming path (per-cluster compression or
  // encryption on worker threads); false its direct path (WriteClusters_x64 only).
  virtual bool ClusterTransformationRequired();
  // Writer thread, ascending cluster order, before the cluster goes to a worker. Base: false.
  virtual bool AllocInOutputFile(std::int64_t ClusterIndex_x64, const std::uint8_t* InData,
                                 std::int32_t InSize, bool& ClusterIsZeroed,
                                 TOutputFileAllocation& OutputFileAllocation);
  // Worker threads, several at once: may use only its arguments, the thread's scratch and
  // fields that do not change while clusters flow. Writes at most OutBufSize (2 × cluster size)
  // bytes. Base: fails with "Not implemented".
  virtual bool TransformCluster_x64(TVirtualDiskThreadVars& VDThreadVars,
                                    std::int64_t ClusterIndex_x64, const std::uint8_t* InData,
                                    std::int32_t InSize, std::uint8_t* OutData,
                                    std::int32_t OutBufSize, std::int32_t& OutSize,
                                    bool& ClusterIsZeroed, std::uint32_t& TransformResultFlags,
                                    TOutputFileAllocation& OutputFileAllocation,
                                    bool AllocInOutputFileResult, std::string& ErrorDesc);
  // Finishes the container and lists the files produced (names without folder, sizes).
  virtual bool CloseDiskStream(TBackupFilesInfo& BackupFiles, std::string& ErrorDesc) = 0;
  // Adds the full names of every file created so far (also after a failure half-way).
  virtual void AppendDiskFiles(std::vector<std::string>& ADiskFiles) = 0;
  // Direct path. Count is a byte count, a whole multiple of ClusterSizeB; calls come from one
  // thread in ascending cluster order; gaps are clusters not written.
  virtual bool WriteClusters_x64(TVirtualDiskThreadVars& VDThreadVars,
                                 std::int64_t ClusterIndex_x64, const std::uint8_t* PBuffer,
                                 std::int32_t Count, std::string& ErrorDesc) = 0;
  // Writer thread, ascending cluster order, one transformed cluster; Count is OutSize.
  // Base: fails with "Not implemented".
  virtual bool WriteTransformedCluster_x64(std::int64_t ClusterIndex_x64, bool ClusterIsZeroed,
                                           std::uint32_t TransformResultFlags,
                                           const std::uint8_t* PBuffer, std::int32_t Count,
                                           TOutputFileAllocation& OutputFileAllocation,
                                           std::string& ErrorDesc);
  // Format identifier an OVF descriptor uses for this container kind; base: empty.
  virtual std::string GetOVFFormat();
  // Class name used in error texts raised on the writer's threads.
  virtual std::string ClassName() const = 0;

  // Deletes every file AppendDiskFiles names; a missing file counts as deleted. False with the
  // names that could not be deleted in ErrorDesc.
  bool DeleteDiskFiles(std::string& ErrorDesc);
  bool DeleteDiskFiles();

  static bool BufferIsZeroed(const void* PBuf, std::size_t Count);

  // Identity in the thread scratch tables; -1 after destruction.
  std::int64_t VDThreadVarsObjectID;
  // Cluster size in bytes, set by the subclass when it creates a disk; 0 before and after Clear.
  std::int32_t ClusterSizeB = 0;
};
