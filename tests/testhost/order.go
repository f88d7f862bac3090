package main

import (
	"bytes"
	"encoding/xml"
	"fmt"
	"reflect"
	"strings"
	"sync"
	"time"

	"github.com/vmware/govmomi/vim25/types"
)

// ESXi's decoder reads each data object's children in the order its type declares them (the
// base type's fields first) and refuses anything else; the simulator's decoder accepts any
// order. checkRequestOrder walks a SOAP request against the Go types, whose fields keep the
// declared order, so a client that sends elements out of order fails here as on a real host.

type orderError struct{ text string }

func (e *orderError) Error() string { return e.text }

const xsiNamespace = "http://www.w3.org/2001/XMLSchema-instance"

var vimType = types.TypeFunc()

// checkRequestOrder returns an *orderError for a misordered or unknown element; anything it
// cannot read as a SOAP call is left to the simulator to refuse.
func checkRequestOrder(body []byte) error {
	d := xml.NewDecoder(bytes.NewReader(body))
	method, ok := findMethod(d)
	if !ok {
		return nil
	}
	t, known := vimType(method.Name.Local)
	if !known {
		return nil
	}
	err := checkElement(d, method, t)
	if _, isOrder := err.(*orderError); isOrder {
		return err
	}
	return nil
}

// findMethod moves the decoder to the first element inside the envelope's Body.
func findMethod(d *xml.Decoder) (xml.StartElement, bool) {
	depth, inBody := 0, false
	for {
		tok, err := d.Token()
		if err != nil {
			return xml.StartElement{}, false
		}
		switch tok := tok.(type) {
		case xml.StartElement:
			depth++
			if inBody {
				return tok, true
			}
			if depth == 2 && tok.Name.Local == "Body" {
				inBody = true
			} else if depth == 2 {
				if err := d.Skip(); err != nil {
					return xml.StartElement{}, false
				}
				depth--
			}
		case xml.EndElement:
			depth--
			inBody = false
		}
	}
}

// checkElement reads the children of start up to its end element, given the element's
// declared Go type.
func checkElement(d *xml.Decoder, start xml.StartElement, declared reflect.Type) error {
	t := actualType(start, declared)
	fields, ok := childFields(t)
	if !ok {
		return d.Skip()
	}
	last := -1
	for {
		tok, err := d.Token()
		if err != nil {
			return err
		}
		switch tok := tok.(type) {
		case xml.StartElement:
			i := fields.index(tok.Name.Local)
			if i < 0 {
				return &orderError{fmt.Sprintf("Unexpected element %q in %s", tok.Name.Local, t.Name())}
			}
			if i < last {
				return &orderError{fmt.Sprintf("Element %q of %s is out of order: expected after %q",
					tok.Name.Local, t.Name(), fields[last].name)}
			}
			last = i
			if err := checkElement(d, tok, fields[i].typ); err != nil {
				return err
			}
		case xml.EndElement:
			return nil
		}
	}
}

// actualType is the type an xsi:type attribute names, else the declared one; an interface
// (BaseXxx) without xsi:type stands for its base type Xxx.
func actualType(start xml.StartElement, declared reflect.Type) reflect.Type {
	for _, a := range start.Attr {
		if a.Name.Local == "type" && (a.Name.Space == xsiNamespace || a.Name.Space == "xsi") {
			name := a.Value
			if i := strings.LastIndexByte(name, ':'); i >= 0 {
				name = name[i+1:]
			}
			if t, ok := vimType(name); ok {
				return t
			}
			return nil // an xsd type: text content
		}
	}
	if declared != nil && declared.Kind() == reflect.Interface {
		if t, ok := vimType(strings.TrimPrefix(declared.Name(), "Base")); ok {
			return t
		}
		return nil
	}
	return declared
}

type field struct {
	name string
	typ  reflect.Type
}

type fieldList []field

func (l fieldList) index(name string) int {
	for i := range l {
		if l[i].name == name {
			return i
		}
	}
	return -1
}

var fieldCache sync.Map // reflect.Type -> fieldList

var timeType = reflect.TypeOf(time.Time{})

// childFields lists the child elements of a struct type in declared order; false for types
// whose content is text.
func childFields(t reflect.Type) (fieldList, bool) {
	if t == nil || t.Kind() != reflect.Struct || t == timeType {
		return nil, false
	}
	if l, ok := fieldCache.Load(t); ok {
		return l.(fieldList), true
	}
	var l fieldList
	appendFields(&l, t)
	fieldCache.Store(t, l)
	return l, true
}

func appendFields(l *fieldList, t reflect.Type) {
	for i := 0; i < t.NumField(); i++ {
		f := t.Field(i)
		tag := f.Tag.Get("xml")
		if f.Anonymous && tag == "" && f.Type.Kind() == reflect.Struct {
			appendFields(l, f.Type) // the embedded base type's elements come first
			continue
		}
		if !f.IsExported() || f.Name == "XMLName" || tag == "-" {
			continue
		}
		parts := strings.Split(tag, ",")
		if hasOption(parts[1:], "attr", "chardata", "innerxml", "comment", "any") {
			continue
		}
		name := parts[0]
		if name == "" {
			name = f.Name
		}
		*l = append(*l, field{name: name, typ: elementType(f.Type)})
	}
}

func hasOption(opts []string, names ...string) bool {
	for _, o := range opts {
		for _, n := range names {
			if o == n {
				return true
			}
		}
	}
	return false
}

// elementType is the type of one element of a field: slices repeat it, pointers make it optional.
func elementType(t reflect.Type) reflect.Type {
	for {
		switch {
		case t.Kind() == reflect.Ptr:
			t = t.Elem()
		case t.Kind() == reflect.Slice && t.Elem().Kind() != reflect.Uint8:
			t = t.Elem()
		default:
			return t
		}
	}
}
