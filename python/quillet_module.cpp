// The Python module's native part, quillet._quillet: the library's values
// as Python objects. The friendlier names and argument forms live in
// quillet/__init__.py.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillet/quillet.h"

namespace py = pybind11;

namespace {

// The sequences of a genome mapping (id to str, bytes or any buffer) as
// views, with the objects that own their bytes kept alive beside them.
struct GenomeViews {
    // Non-owning: the id half of each view points into `ids`, the bases half into memory of the
    // Python objects in `owners`. The views are good only while this struct lives.
    std::vector<quillet::SequenceView> views;
    std::vector<std::string> ids;
    // Strong references, so a sequence survives even if the caller's dict drops it while a run
    // works without the GIL. Dropping them changes reference counts, so this struct must be
    // destroyed with the GIL held.
    std::vector<py::object> owners;
    // Open buffer exports, released when the struct goes. They stay open for the whole run because
    // the pointer taken from one is only promised until its release.
    std::vector<std::unique_ptr<py::buffer_info>> buffers;
};

// Works in two passes over the dict: the first copies all ids, the second takes a view of each
// value without copying its bases. Must be called with the GIL held, as it uses Python objects
// throughout.
GenomeViews genomeViews(const py::dict& genome) {
    GenomeViews out;
    // The ids must not move once views point at them. A short string keeps its letters inside the
    // string object itself, so a vector that grew later would leave earlier views dangling; hence
    // the ids are complete before the first view is made.
    out.ids.reserve(genome.size());
    for (const auto& item : genome) {
        if (!py::isinstance<py::str>(item.first))
            throw quillet::QuilletError("genome keys are record ids and must be str");
        out.ids.push_back(item.first.cast<std::string>());
    }
    // Position in `ids` of the current item; it works because an unchanged dict iterates in the
    // same order both times.
    std::size_t n = 0;
    for (const auto& item : genome) {
        const py::handle value = item.second;
        std::string_view bases;
        if (PyUnicode_Check(value.ptr())) {
            Py_ssize_t size = 0;
            // The UTF-8 form is cached inside the str object, so the pointer lives as long as the
            // str does. A str that has no UTF-8 form, such as one with a lone surrogate, gives
            // null with a Python error already set, which the next line passes on as it is.
            const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
            if (data == nullptr) throw py::error_already_set();
            bases = std::string_view(data, static_cast<std::size_t>(size));
        } else if (PyBytes_Check(value.ptr())) {
            bases = std::string_view(PyBytes_AS_STRING(value.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(value.ptr())));
        } else if (PyObject_CheckBuffer(value.ptr())) {
            // Takes in bytearray, memoryview, NumPy arrays and the like. The info is on the heap
            // so that it can be handed to `buffers` and keep the export open after this block.
            auto info = std::make_unique<py::buffer_info>(py::reinterpret_borrow<py::buffer>(value).request());
            // The view reads `size` consecutive bytes from `ptr`, which is right only for one
            // dimension of one-byte items with step 1. memoryview(b"ACGT")[::2] has stride 2 and
            // is refused, since reading it flat would give "AC" instead of "AG".
            if (info->itemsize != 1 || info->ndim != 1 || (info->strides.size() == 1 && info->strides[0] != 1))
                throw quillet::QuilletError("record '" + out.ids[n] + "': a buffer must hold bytes, contiguous");
            bases = std::string_view(static_cast<const char*>(info->ptr), static_cast<std::size_t>(info->size));
            out.buffers.push_back(std::move(info));
        } else {
            throw quillet::QuilletError("record '" + out.ids[n] + "': a sequence must be str, bytes or a buffer");
        }
        out.owners.push_back(py::reinterpret_borrow<py::object>(value));
        out.views.push_back({out.ids[n], bases});
        ++n;
    }
    // Handing the struct back moves its vectors at most, and a moved vector keeps its elements
    // where they are, so the views into `ids` stay good.
    return out;
}

// One prediction of a result, which keeps the result alive.
struct PredictionRef {
    std::shared_ptr<const quillet::Result> result;
    // Range-checked once, when Result.__getitem__ makes the reference; get() relies on that and
    // does not check again.
    std::size_t index = 0;
    const quillet::Prediction& get() const { return result->predictions()[index]; }
};

// Gives the text form that forwardOf accepts, so a strand read from one object can be passed to a
// new Gene.
std::string strandOf(bool forward) { return forward ? "+" : "-"; }

// Accepts exactly four values; anything else, such as ".", 0 or None, falls through both branches
// to the throw rather than defaulting to a strand.
bool forwardOf(const py::object& strand) {
    if (py::isinstance<py::str>(strand)) {
        const std::string text = strand.cast<std::string>();
        if (text == "+") return true;
        if (text == "-") return false;
    } else if (py::isinstance<py::int_>(strand)) {
        const long value = strand.cast<long>();
        if (value == 1) return true;
        if (value == -1) return false;
    }
    throw quillet::QuilletError("strand must be '+', '-', 1 or -1");
}

// Sets every field of Settings, so the defaults in the C++ struct play no part in calls from
// Python. A new setting has to be added here, in the lambda of defineRun and in its argument list,
// in matching order. Values are passed on unchecked.
quillet::Settings settingsOf(const std::string& method, int maxOrder, int upstream, int downstream,
                             const std::vector<std::string>& starts, const std::vector<std::string>& stops,
                             int table, const std::string& mode, bool cautious, double minConfidence,
                             int threads) {
    quillet::Settings settings;
    settings.mode = mode;
    settings.threads = threads;
    settings.cautious = cautious;
    settings.minConfidence = minConfidence;
    settings.method = method;
    settings.maxOrder = maxOrder;
    settings.upstream = upstream;
    settings.downstream = downstream;
    settings.starts = starts;
    settings.stops = stops;
    settings.table = table;
    return settings;
}

// A core call taking the settings as keyword arguments: the genome's views
// are made under the GIL, the work runs without it.
template <typename Run>
void defineRun(py::module_& m, const char* name, Run run) {
    // The lambda holds its own copy of `run`, because Python calls it long after defineRun has
    // returned. None of the arguments has a default, so the Python caller must supply all of them.
    m.def(
        name,
        [run](const py::dict& genome, const std::vector<quillet::Gene>& genes, const std::string& method,
              int maxOrder, int upstream, int downstream, const std::vector<std::string>& starts,
              const std::vector<std::string>& stops, int table, const std::string& mode, bool cautious,
              double minConfidence, int threads) {
            const quillet::Settings settings = settingsOf(method, maxOrder, upstream, downstream, starts, stops, table,
                                                          mode, cautious, minConfidence, threads);
            // The order of these two locals matters. The views need the GIL to be built, and
            // locals are destroyed in reverse, so `release` takes the GIL back before `views`
            // drops its Python references, also when `run` throws. `genes` and `settings` are
            // already C++ copies, so the work touches no Python object.
            const GenomeViews views = genomeViews(genome);
            py::gil_scoped_release release;
            return run(views.views, genes, settings);
        },
        py::arg("genome"), py::arg("genes"), py::arg("method"), py::arg("max_order"), py::arg("upstream"),
        py::arg("downstream"), py::arg("starts"), py::arg("stops"), py::arg("table"), py::arg("mode"),
        py::arg("cautious"), py::arg("min_confidence"), py::arg("threads"));
}

}  // namespace

// Runs on import. The name must match the extension file's, and the classes are registered before
// the run functions so that the generated signatures can show their Python names.
PYBIND11_MODULE(_quillet, m) {
    m.doc() = "Quillet's native core: start codon re-prediction of prokaryotic gene annotations.";
    m.attr("__version__") = quillet::version();

    // The base first: pybind11 tries the translators registered last first,
    // so each subclass is caught as itself.
    const auto& quilletError = py::register_exception<quillet::QuilletError>(m, "QuilletError", PyExc_ValueError);
    // Passing the base's Python type repeats the C++ inheritance, so `except QuilletError` also
    // catches this class and the next.
    py::register_exception<quillet::MismatchError>(m, "MismatchError", quilletError.ptr());
    py::register_exception<quillet::FormatError>(m, "FormatError", quilletError.ptr());

    // The constructor leaves `place` and `earlierStart` at their defaults, as suits a gene made by
    // hand. `place` is not exposed as an attribute; it travels only inside the object and its
    // pickle.
    py::class_<quillet::Gene>(m, "Gene")
        .def(py::init([](std::string record, long long left, long long right, const py::object& strand,
                         std::optional<std::string> id, bool partialStart) {
                 quillet::Gene gene;
                 gene.record = std::move(record);
                 gene.left = left;
                 gene.right = right;
                 gene.forward = forwardOf(strand);
                 // The C++ side marks a missing id with "", Python with None. The `id` property
                 // converts both ways by the same rule, so an id given as "" reads back as None.
                 gene.id = id.value_or("");
                 gene.partialStart = partialStart;
                 return gene;
             }),
             py::arg("record"), py::arg("left"), py::arg("right"), py::arg("strand"), py::arg("id") = py::none(),
             py::arg("partial_start") = false)
        .def_readwrite("record", &quillet::Gene::record)
        .def_readwrite("left", &quillet::Gene::left)
        .def_readwrite("right", &quillet::Gene::right)
        .def_property(
            "strand", [](const quillet::Gene& g) { return strandOf(g.forward); },
            [](quillet::Gene& g, const py::object& strand) { g.forward = forwardOf(strand); })
        .def_property(
            "id",
            [](const quillet::Gene& g) { return g.id.empty() ? std::nullopt : std::optional<std::string>(g.id); },
            [](quillet::Gene& g, std::optional<std::string> id) { g.id = id.value_or(""); })
        .def_readwrite("partial_start", &quillet::Gene::partialStart)
        .def_property(
            "earlier_start",
            [](const quillet::Gene& g) {
                // Coordinates start at 1, so 0 is free to mean "none" and becomes None here; the
                // setter turns None back into 0.
                return g.earlierStart > 0 ? std::optional<long long>(g.earlierStart) : std::nullopt;
            },
            [](quillet::Gene& g, std::optional<long long> start) { g.earlierStart = start.value_or(0); })
        .def("__eq__",
             [](const quillet::Gene& a, const quillet::Gene& b) {
                 // Compares what describes the gene itself. `place` and `earlierStart` are left
                 // out, so a gene made by hand equals one read from an annotation with the same
                 // ends, strand, ids and partial flag.
                 return a.record == b.record && a.left == b.left && a.right == b.right && a.forward == b.forward &&
                        a.id == b.id && a.partialStart == b.partialStart;
             })
        .def(py::pickle(
            [](const quillet::Gene& g) {
                // Includes the two fields that equality ignores, because a corrected copy or a
                // cautious run still needs them after unpickling. The positions are the format:
                // the reader below goes by index, so a new field can only be added at the end.
                return py::make_tuple(g.record, g.left, g.right, g.forward, g.id, g.partialStart, g.place,
                                      g.earlierStart);
            },
            [](const py::tuple& t) {
                // Seven fields: pickled before the earlier start was kept.
                if (t.size() != 7 && t.size() != 8) throw quillet::FormatError("the pickled gene is damaged");
                quillet::Gene g;
                g.record = t[0].cast<std::string>();
                g.left = t[1].cast<long long>();
                g.right = t[2].cast<long long>();
                g.forward = t[3].cast<bool>();
                g.id = t[4].cast<std::string>();
                g.partialStart = t[5].cast<bool>();
                g.place = t[6].cast<std::size_t>();
                // A seven-field tuple has no t[7]; the gene then keeps the default 0, which means
                // no earlier start.
                if (t.size() == 8) g.earlierStart = t[7].cast<long long>();
                return g;
            }))
        .def("__repr__", [](const quillet::Gene& g) {
            // Follows the constructor's argument order and lets Python quote the strings, so the
            // text can be evaluated back to an equal gene. Optional parts show only when set:
            // Gene('chr', 201, 653, '+', partial_start=True) for a partial gene without an id.
            return "Gene(" + py::repr(py::str(g.record)).cast<std::string>() + ", " + std::to_string(g.left) + ", " +
                   std::to_string(g.right) + ", '" + strandOf(g.forward) + "'" +
                   (g.id.empty() ? std::string() : ", id=" + py::repr(py::str(g.id)).cast<std::string>()) +
                   (g.partialStart ? ", partial_start=True" : "") + ")";
        });

    m.def(
        "read_annotation",
        [](const py::object& text, const std::string& format) {
            // A str is taken as UTF-8; bytes are copied unchanged, which gzip-compressed input
            // needs as it is not valid text. Any other type fails the cast.
            std::string content = py::isinstance<py::str>(text) ? text.cast<std::string>()
                                                                : std::string(text.cast<py::bytes>());
            // Parsing uses only the C++ copy made above, so other Python threads can run
            // meanwhile. The genes become a Python list after the return, when the GIL is held
            // again.
            py::gil_scoped_release release;
            return quillet::readAnnotation(std::move(content), format);
        },
        py::arg("text"), py::arg("format") = "auto");
    m.def(
        "detect_format",
        [](const py::object& text) {
            return quillet::detectFormat(py::isinstance<py::str>(text) ? text.cast<std::string>()
                                                                       : std::string(text.cast<py::bytes>()));
        },
        py::arg("text"));

    py::class_<quillet::SetAsideGene>(m, "SetAsideGene")
        .def_readonly("gene", &quillet::SetAsideGene::gene)
        .def_readonly("reason", &quillet::SetAsideGene::reason)
        .def("__repr__", [](const quillet::SetAsideGene& s) {
            // Wraps the gene as a Python object first, so that its text comes from Gene's own
            // __repr__.
            return "SetAsideGene(" + py::repr(py::cast(s.gene)).cast<std::string>() + ", " +
                   py::repr(py::str(s.reason)).cast<std::string>() + ")";
        });

    // Python learns only whether the priors fell back, not in which iteration: the 1-based number
    // is reduced to a bool, with 0 giving False.
    py::class_<quillet::PassProgress>(m, "PassProgress")
        .def_readonly("order", &quillet::PassProgress::order)
        .def_readonly("unchanged_percent", &quillet::PassProgress::unchangedPercent)
        .def_property_readonly("priors_fell_back",
                               [](const quillet::PassProgress& p) { return p.fallbackIteration != 0; });

    // Python's Prediction is a result and an index, not a copy of the C++ struct. Each property
    // looks the value up afresh, and protein() and sequence() ask the result, since the struct
    // itself holds no bases.
    py::class_<PredictionRef>(m, "Prediction")
        .def_property_readonly("id", [](const PredictionRef& p) { return p.get().id; })
        .def_property_readonly("record", [](const PredictionRef& p) { return p.get().record; })
        .def_property_readonly("left", [](const PredictionRef& p) { return p.get().left; })
        .def_property_readonly("right", [](const PredictionRef& p) { return p.get().right; })
        .def_property_readonly("strand", [](const PredictionRef& p) { return strandOf(p.get().forward); })
        .def_property_readonly("annotated_start", [](const PredictionRef& p) { return p.get().annotatedStart; })
        .def_property_readonly("moved", [](const PredictionRef& p) { return p.get().moved; })
        .def_property_readonly("start_codon", [](const PredictionRef& p) {
            return p.get().hasStartCodon ? std::optional<std::string>(p.get().startCodon) : std::nullopt;
        })
        .def_property_readonly("partial_start", [](const PredictionRef& p) { return p.get().partialStart; })
        .def_property_readonly("edge", [](const PredictionRef& p) { return p.get().edge; })
        .def_property_readonly("unscored", [](const PredictionRef& p) { return p.get().unscored; })
        .def_property_readonly("suggested_start", [](const PredictionRef& p) {
            // Here 0 itself means "none", so no separate flag is needed.
            return p.get().suggestedStart != 0 ? std::optional<long long>(p.get().suggestedStart) : std::nullopt;
        })
        .def_property_readonly("start_model", [](const PredictionRef& p) { return p.get().startModel; })
        .def_property_readonly("confidence", [](const PredictionRef& p) {
            // Needs the flag because 0.0 is a possible confidence and could not stand for "none".
            return p.get().hasConfidence ? std::optional<double>(p.get().confidence) : std::nullopt;
        })
        .def_property_readonly("alternative_start", [](const PredictionRef& p) {
            // Shares its flag with the alternative's confidence below, so the two are either both
            // None or both set.
            return p.get().hasAlternative ? std::optional<long long>(p.get().alternativeStart) : std::nullopt;
        })
        .def_property_readonly("alternative_confidence", [](const PredictionRef& p) {
            return p.get().hasAlternative ? std::optional<double>(p.get().alternativeConfidence) : std::nullopt;
        })
        .def_property_readonly("posteriors",
                               [](const PredictionRef& p) {
                                   // The order is part of the interface: false start upstream,
                                   // true start, false start downstream.
                                   const quillet::Prediction& x = p.get();
                                   return py::make_tuple(x.pUpstreamFalse, x.pTrue, x.pDownstreamFalse);
                               })
        .def("protein", [](const PredictionRef& p) { return p.result->protein(p.index); })
        .def("sequence", [](const PredictionRef& p) { return p.result->sequence(p.index); })
        .def("__repr__", [](const PredictionRef& p) {
            const quillet::Prediction& x = p.get();
            return "Prediction(" + py::repr(py::str(x.id)).cast<std::string>() + ", " +
                   py::repr(py::str(x.record)).cast<std::string>() + ", " + std::to_string(x.left) + ", " +
                   std::to_string(x.right) + ", '" + strandOf(x.forward) + "', moved=" + (x.moved ? "True" : "False") +
                   ")";
        });

    // Held by shared_ptr so that __getitem__ can hand the same pointer to each Prediction, which
    // then outlives the caller's own reference to the Result. Functions that return a Result
    // therefore build it with make_shared.
    py::class_<quillet::Result, std::shared_ptr<quillet::Result>>(m, "Result")
        .def("__len__", [](const quillet::Result& r) { return r.predictions().size(); })
        .def("__getitem__",
             [](const std::shared_ptr<quillet::Result>& r, long long i) {
                 // The size is made signed so that negative indexes can be compared. With 5
                 // predictions, -1 becomes 4, while -6 becomes -1 and is refused.
                 const long long n = static_cast<long long>(r->predictions().size());
                 if (i < 0) i += n;
                 // There is no __iter__, so a Python for loop counts up from 0 and stops at this
                 // IndexError; another exception type would break iteration.
                 if (i < 0 || i >= n) throw py::index_error("prediction index out of range");
                 return PredictionRef{r, static_cast<std::size_t>(i)};
             })
        .def_property_readonly("summary",
                               [](const quillet::Result& r) {
                                   // Builds a new dict on each access, so changing it does not
                                   // touch the result. The keys are written out by hand: a count
                                   // added to Summary stays invisible to Python until it is added
                                   // here.
                                   const quillet::Summary& s = r.summary();
                                   py::dict d;
                                   d["genes"] = s.genes;
                                   d["repredicted"] = s.repredicted;
                                   d["partial"] = s.partial;
                                   d["edge"] = s.edge;
                                   d["unscored"] = s.unscored;
                                   d["suggested"] = s.suggested;
                                   d["dropped"] = s.dropped;
                                   d["unmatched"] = s.unmatched;
                                   d["without_stop"] = s.withoutStop;
                                   d["kept"] = s.kept;
                                   d["moved_upstream"] = s.movedUpstream;
                                   d["moved_downstream"] = s.movedDownstream;
                                   d["no_start_codon"] = s.noStartCodon;
                                   d["confident"] = s.confident;
                                   return d;
                               })
        .def_property_readonly("passes", &quillet::Result::passes)
        .def_property_readonly("start_models", &quillet::Result::startModels)
        .def_property_readonly("set_aside", &quillet::Result::setAside)
        .def("gff3_text", &quillet::Result::gff3, py::call_guard<py::gil_scoped_release>())
        .def("proteins_text", &quillet::Result::proteins, py::call_guard<py::gil_scoped_release>())
        .def("genes_text", &quillet::Result::genes, py::call_guard<py::gil_scoped_release>())
        .def("prediction_table", &quillet::Result::predictionTable, py::call_guard<py::gil_scoped_release>())
        .def("candidate_table", &quillet::Result::candidateTable, py::call_guard<py::gil_scoped_release>())
        .def("parameters", &quillet::Result::parameters, py::call_guard<py::gil_scoped_release>())
        .def("logo", &quillet::Result::logo, py::call_guard<py::gil_scoped_release>())
        .def("correct_gff3", &quillet::Result::correctGff3, py::arg("text"),
             py::call_guard<py::gil_scoped_release>())
        .def("correct_genbank", &quillet::Result::correctGenbank, py::arg("text"),
             py::call_guard<py::gil_scoped_release>());

    // Has no Python constructor: a model comes from `_train`, from_bytes or a pickle.
    py::class_<quillet::TrainedModel>(m, "TrainedModel")
        .def(
            "predict",
            [](const quillet::TrainedModel& model, const py::dict& genome, const std::vector<quillet::Gene>& genes) {
                // Same order as in defineRun: views first, then the release, so that the GIL is
                // back before the views are destroyed.
                const GenomeViews views = genomeViews(genome);
                py::gil_scoped_release release;
                return std::make_shared<quillet::Result>(model.predict(views.views, genes));
            },
            py::arg("genome"), py::arg("genes"))
        .def_property_readonly("method", &quillet::TrainedModel::method)
        .def_property_readonly("max_order", [](const quillet::TrainedModel& t) { return t.settings().maxOrder; })
        .def("parameters", &quillet::TrainedModel::parameters)
        .def("logo", &quillet::TrainedModel::logo)
        .def("to_bytes", [](const quillet::TrainedModel& t) { return py::bytes(t.toBytes()); })
        .def_static(
            "from_bytes",
            [](const py::bytes& data) { return quillet::TrainedModel::fromBytes(std::string(data)); },
            py::arg("data"))
        .def(py::pickle([](const quillet::TrainedModel& t) { return py::make_tuple(py::bytes(t.toBytes())); },
                        [](const py::tuple& state) {
                            // A pickle is a one-element tuple around to_bytes, so there is a
                            // single stored form of a model, and from_bytes judges its content;
                            // only the tuple's length is checked here.
                            if (state.size() != 1) throw quillet::FormatError("the pickled model is damaged");
                            return quillet::TrainedModel::fromBytes(std::string(state[0].cast<py::bytes>()));
                        }));

    defineRun(m, "_repredict", [](const std::vector<quillet::SequenceView>& genome,
                                  const std::vector<quillet::Gene>& genes, const quillet::Settings& settings) {
        // Still runs without the GIL, so it may create C++ objects only; pybind11 wraps the
        // pointer for Python once the GIL is back.
        return std::make_shared<quillet::Result>(quillet::repredict(genome, genes, settings));
    });
    defineRun(m, "_train", [](const std::vector<quillet::SequenceView>& genome,
                              const std::vector<quillet::Gene>& genes, const quillet::Settings& settings) {
        return quillet::train(genome, genes, settings);
    });
}
