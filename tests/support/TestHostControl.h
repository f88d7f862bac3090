#pragma once
// The test host's control paths (/testhost/...), reached over its pinned certificate with its
// generated credentials. Each call raises EHttpException on failure.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestHost.h"
#include "vsphere/VMWServer.h"

// SOAP requests the host has served so far; with AOperation, those of that operation.
int TestHostRequestCount(const TTestHost& AHost, const std::string& AOperation = "");
// Ends every session the host knows, as a time-out would.
void TestHostExpireSessions(const TTestHost& AHost);
// The most bytes the host has held resident since it started or since the previous call.
std::int64_t TestHostPeakMemory(const TTestHost& AHost);
// POSTs (with ABody when not empty) to /testhost/APath (with its query) and returns the answer's body.
std::string TestHostControl(const TTestHost& AHost, const std::string& APath, bool APost,
                            const std::string& ABody = "");
// Every later request of AOperation is answered with ABody, the elements of a SOAP body (as in
// "<QueryNetConfigResponse xmlns=\"urn:vim25\">...</QueryNetConfigResponse>"), until
// TestHostAnswerBack.
void TestHostAnswer(const TTestHost& AHost, const std::string& AOperation, const std::string& ABody);
void TestHostAnswerBack(const TTestHost& AHost, const std::string& AOperation);

// The next answer to AOperation carries AUnit ACount times ("{n}" in it numbered from 1) right
// after the first AAfter in it, streamed chunked or, with AWithLength, with its length.
void TestHostPadAnswer(const TTestHost& AHost, const std::string& AOperation, const std::string& AAfter,
                       const std::string& AUnit, long long ACount, bool AWithLength = false);
// Waits until the padded answer has ended; the bytes of it the connection took (-1: none ended).
long long TestHostPadWritten(const TTestHost& AHost);
// Datastore transfer requests the host has seen, refused ones included.
int TestHostTransferCount(const TTestHost& AHost);
// Every datastore transfer but one of ATo itself answers AStatus (300-399) with "Location: ATo";
// 0 ends it.
void TestHostRedirectTransfers(const TTestHost& AHost, int AStatus, const std::string& ATo = "");

// A filter for APaths of every VM below the root folder of a connected session.
TDataObject AllVMsFilter(const TVMWServer& AServer, const std::vector<std::string>& APaths);

// Connects AServer to AHost over its pinned certificate; throws std::runtime_error on failure.
void ConnectToTestHost(TVMWServer& AServer, const TTestHostAnnouncement& AHost);
void ConnectToTestHost(TVMWServer& AServer, const TTestHost& AHost);
// The first VM a connected AServer lists; throws std::runtime_error on failure.
TVMInfo FirstTestHostVM(TVMWServer& AServer);
