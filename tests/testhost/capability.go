package main

import (
	"bytes"
	"net/http"
	"strings"
)

// Every VM reports the capabilities ESXi 6.5 (the API version the host announces) reports for
// a VM of its default hardware version: snapshots of every kind, quiescing and change tracking
// supported. The simulator's own answer has every flag false or absent, which no real host
// gives for a current VM; POST /testhost/capabilities?esx=false brings it back, for tests of
// a host whose VMs lack those capabilities, and esx=true restores ESXi's.
var simulatorCapabilities bool

// The flags of VirtualMachineCapability up to API 6.5 in the schema's order, with ESXi's
// values. The deprecated snapshot disabling and locking, and record/replay (dropped in 6.0),
// are always false; console preferences, tools auto-update and the display topology belong to
// hosted products and guest types ESXi does not offer them for.
var esxCapabilities = []struct {
	name  string
	value bool
}{
	{"snapshotOperationsSupported", true}, {"multipleSnapshotsSupported", true},
	{"snapshotConfigSupported", true}, {"poweredOffSnapshotsSupported", true},
	{"memorySnapshotsSupported", true}, {"revertToSnapshotSupported", true},
	{"quiescedSnapshotsSupported", true}, {"disableSnapshotsSupported", false},
	{"lockSnapshotsSupported", false}, {"consolePreferencesSupported", false},
	{"cpuFeatureMaskSupported", true}, {"s1AcpiManagementSupported", true},
	{"settingScreenResolutionSupported", true}, {"toolsAutoUpdateSupported", false},
	{"vmNpivWwnSupported", true}, {"npivWwnOnNonRdmVmSupported", true},
	{"vmNpivWwnDisableSupported", true}, {"vmNpivWwnUpdateSupported", true},
	{"swapPlacementSupported", true}, {"toolsSyncTimeSupported", true},
	{"virtualMmuUsageSupported", true}, {"diskSharesSupported", true},
	{"bootOptionsSupported", true}, {"bootRetryOptionsSupported", true},
	{"settingVideoRamSizeSupported", true}, {"settingDisplayTopologySupported", false},
	{"recordReplaySupported", false}, {"changeTrackingSupported", true},
	{"multipleCoresPerSocketSupported", true}, {"hostBasedReplicationSupported", true},
	{"guestAutoLockSupported", true}, {"memoryReservationLockSupported", true},
	{"featureRequirementSupported", true}, {"poweredOnMonitorTypeChangeSupported", true},
	{"seSparseDiskSupported", true}, {"nestedHVSupported", true},
	{"vPMCSupported", true}, {"secureBootSupported", true},
}

var esxCapabilityContent = func() []byte {
	var b strings.Builder
	for _, c := range esxCapabilities {
		value := "false"
		if c.value {
			value = "true"
		}
		b.WriteString("<" + c.name + ">" + value + "</" + c.name + ">")
	}
	return []byte(b.String())
}()

func init() {
	controlHandlers["capabilities"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		esx := r.URL.Query().Get("esx")
		if esx != "true" && esx != "false" {
			w.WriteHeader(http.StatusBadRequest)
			return
		}
		c.mu.Lock()
		simulatorCapabilities = esx == "false"
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	rewriters = append(rewriters, func(c *control, op string, answer []byte) []byte {
		c.mu.Lock()
		simulator := simulatorCapabilities
		c.mu.Unlock()
		if simulator || op != "RetrievePropertiesEx" && op != "RetrieveProperties" {
			return answer
		}
		var out []byte
		rest := answer
		for {
			at := bytes.Index(rest, []byte(`:type="VirtualMachineCapability"`))
			if at < 0 {
				break
			}
			open := at + bytes.IndexByte(rest[at:], '>') + 1
			end := open + bytes.Index(rest[open:], []byte("</val>"))
			if end < open {
				break
			}
			out = append(out, rest[:open]...)
			out = append(out, esxCapabilityContent...)
			rest = rest[end:]
		}
		return append(out, rest...)
	})
}
