package main

import (
	"bytes"
	"net/http"
)

// POST /testhost/capabilities?esx=true makes every VM report the capabilities an ESXi host
// reports for a current VM (the simulator's are false or absent); esx=false takes it back.
var esxCapabilities bool

// The capabilities ESXi reports as true for a VM of a current hardware version.
var esxTrueCapabilities = []string{
	"snapshotOperationsSupported", "multipleSnapshotsSupported", "snapshotConfigSupported",
	"poweredOffSnapshotsSupported", "memorySnapshotsSupported", "revertToSnapshotSupported",
	"quiescedSnapshotsSupported", "consolePreferencesSupported", "cpuFeatureMaskSupported",
	"s1AcpiManagementSupported", "settingScreenResolutionSupported", "toolsAutoUpdateSupported",
	"vmNpivWwnSupported", "npivWwnOnNonRdmVmSupported", "swapPlacementSupported", "toolsSyncTimeSupported",
	"virtualMmuUsageSupported", "diskSharesSupported", "bootOptionsSupported", "bootRetryOptionsSupported",
	"settingVideoRamSizeSupported", "settingDisplayTopologySupported", "changeTrackingSupported",
}

func init() {
	controlHandlers["capabilities"] = controlHandler{http.MethodPost, func(c *control, w http.ResponseWriter, r *http.Request) {
		c.mu.Lock()
		esxCapabilities = r.URL.Query().Get("esx") == "true"
		c.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	}}
	rewriters = append(rewriters, func(c *control, op string, answer []byte) []byte {
		c.mu.Lock()
		on := esxCapabilities
		c.mu.Unlock()
		if !on || op != "RetrievePropertiesEx" && op != "RetrieveProperties" {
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
			out = append(out, esxCapabilitySet(rest[open:end])...)
			rest = rest[end:]
		}
		return append(out, rest...)
	})
}

// esxCapabilitySet sets the ESXi capabilities true in one capability value's content.
func esxCapabilitySet(content []byte) []byte {
	out := append([]byte{}, content...)
	for _, name := range esxTrueCapabilities {
		off := []byte("<" + name + ">false</" + name + ">")
		on := []byte("<" + name + ">true</" + name + ">")
		if bytes.Contains(out, off) {
			out = bytes.Replace(out, off, on, 1)
		} else if !bytes.Contains(out, on) {
			out = append(out, on...)
		}
	}
	return out
}
