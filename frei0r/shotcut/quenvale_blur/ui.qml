// The Quenvale Blur panel: every control as a slider in its own units (pixels,
// percent, degrees), mapped onto the plug-in's 0 to 1 values; the two popups
// as combo boxes; keyframes per slider. New filters take the project's width
// as their reference width, so previews at other sizes match the export.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Item {
    id: root

    // fraction * high is the value shown (the plug-in's mapping; the slider
    // stops at low); fraction is the effect's default, exactly as the plug-in
    // holds it.
    property var sliders: [
        { property: 'Center horizontal', label: qsTr('Center X'), low: 0, high: 100, fraction: 0.5, suffix: ' %', decimals: 2 },
        { property: 'Center vertical', label: qsTr('Center Y'), low: 0, high: 100, fraction: 0.5, suffix: ' %', decimals: 2 },
        { property: 'Amount', label: qsTr('Amount'), low: 0, high: 1000, fraction: 0.25, suffix: ' px', decimals: 1 },
        { property: 'Radius', label: qsTr('Radius'), low: 0, high: 2000, fraction: 0.25, suffix: ' px', decimals: 0 },
        { property: 'Falloff', label: qsTr('Falloff'), low: 0, high: 100, fraction: 0.5, suffix: ' %', decimals: 1 },
        { property: 'Aspect', label: qsTr('Aspect'), low: 10, high: 400, fraction: 0.25, suffix: ' %', decimals: 1 },
        { property: 'Rotation', label: qsTr('Rotation'), low: 0, high: 360, fraction: 0.0, suffix: ' °', decimals: 1 },
        { property: 'Preserve', label: qsTr('Preserve'), low: 0, high: 100, fraction: 0.5, suffix: ' %', decimals: 1 },
        { property: 'Detail', label: qsTr('Detail'), low: 16, high: 256, fraction: 0.5, suffix: '', decimals: 0 },
        { property: 'Mix', label: qsTr('Mix'), low: 0, high: 100, fraction: 1.0, suffix: ' %', decimals: 1 },
        { property: 'Flow/Strength', label: qsTr('Flow strength'), low: 0, high: 200, fraction: 0.5, suffix: ' %', decimals: 1 },
        { property: 'Scale', label: qsTr('Scale'), low: 0.10000000149011612, high: 100, fraction: 0.03, suffix: '', decimals: 1 },
        { property: 'Complexity', label: qsTr('Complexity'), low: 1, high: 8, fraction: 0.5, suffix: '', decimals: 0 },
        { property: 'Evolution', label: qsTr('Evolution'), low: 0, high: 360, fraction: 0.0, suffix: ' °', decimals: 1 },
        { property: 'Speed', label: qsTr('Speed'), low: 0, high: 200, fraction: 0.0, suffix: '', decimals: 1 },
        { property: 'Seed', label: qsTr('Seed'), low: 0, high: 10000, fraction: 0.0, suffix: '', decimals: 0 },
        { property: 'Scatter', label: qsTr('Scatter'), low: 0, high: 100, fraction: 0.3, suffix: ' %', decimals: 1 },
        { property: 'Diffusion', label: qsTr('Diffusion'), low: 1, high: 256, fraction: 0.25, suffix: '', decimals: 0 },
        { property: 'Fade', label: qsTr('Fade'), low: 0, high: 100, fraction: 0.0, suffix: ' %', decimals: 1 },
        { property: 'Wind/Strength', label: qsTr('Wind strength'), low: 0, high: 1000, fraction: 0.0, suffix: ' %', decimals: 1 },
        { property: 'Direction', label: qsTr('Wind direction'), low: 0, high: 360, fraction: 0.0, suffix: ' °', decimals: 1 }
    ]
    property var edges: ['Clamp', 'Mirror', 'Wrap', 'Transparent']
    property var types: ['Curl', 'Simplex', 'Turbulent', 'Cellular', 'Ridged']
    property var defaultParameters: {
        var names = ['Mode', 'Edge', 'Type'];
        for (var i = 0; i < sliders.length; i++)
            names.push(sliders[i].property);
        return names;
    }
    property bool blockUpdate: true

    function getPosition() {
        return Math.max(producer.position - (filter.in - producer.in), 0);
    }

    function shown(s, fraction) {
        return Math.max(s.low, fraction * s.high);
    }

    function setDefaults() {
        for (var i = 0; i < sliders.length; i++)
            filter.set(sliders[i].property, sliders[i].fraction);
        filter.set('Mode', 0);
        filter.set('Edge', 'Mirror');
        filter.set('Type', 'Curl');
    }

    function setControls() {
        blockUpdate = true;
        var position = getPosition();
        for (var i = 0; i < repeater.count; i++) {
            var row = repeater.itemAt(i);
            var s = sliders[i];
            // A property the project does not set holds the default.
            var unset = filter.get(s.property) === '';
            row.slider.value = shown(s, unset ? s.fraction : filter.getDouble(s.property, position));
            row.stopwatch.checked = filter.keyframeCount(s.property) > 0;
        }
        modeCheck.checked = filter.getDouble('Mode') >= 0.5;
        var edge = edges.indexOf(filter.get('Edge'));
        edgeCombo.currentIndex = edge < 0 ? edges.indexOf('Mirror') : edge;
        typeCombo.currentIndex = Math.max(0, types.indexOf(filter.get('Type')));
        blockUpdate = false;
    }

    function fractionOf(s, value) {
        // The default as the plug-in holds it, not a rounded neighbour.
        if (Math.abs(value - shown(s, s.fraction)) < Math.pow(10, -s.decimals) / 2)
            return s.fraction;
        return value / s.high;
    }

    function updateSlider(index, value) {
        if (blockUpdate)
            return;
        var s = sliders[index];
        var fraction = fractionOf(s, value);
        if (filter.keyframeCount(s.property) > 0)
            filter.set(s.property, fraction, getPosition());
        else
            filter.set(s.property, fraction);
    }

    width: 420
    height: layout.implicitHeight + 16
    Component.onCompleted: {
        if (filter.isNew) {
            setDefaults();
            filter.set('Reference width', profile.width);
            // One slice: the melt reads across the whole frame.
            filter.set('threads', 1);
            filter.savePreset(defaultParameters);
        }
        setControls();
    }

    ColumnLayout {
        id: layout

        anchors.fill: parent
        anchors.margins: 8

        RowLayout {
            Label {
                text: qsTr('Preset')
            }

            Shotcut.Preset {
                Layout.fillWidth: true
                parameters: defaultParameters
                onPresetSelected: setControls()
            }
        }

        RowLayout {
            Label {
                text: qsTr('Inward')
            }

            CheckBox {
                id: modeCheck

                onClicked: filter.set('Mode', checked ? 1 : 0)
            }

            Label {
                text: qsTr('Edge')
            }

            Shotcut.ComboBox {
                id: edgeCombo

                model: edges
                onActivated: filter.set('Edge', edges[currentIndex])
            }

            Label {
                text: qsTr('Flow type')
            }

            Shotcut.ComboBox {
                id: typeCombo

                model: types
                onActivated: filter.set('Type', types[currentIndex])
            }
        }

        Repeater {
            id: repeater

            model: sliders

            RowLayout {
                // Not named as a context property of Shotcut's (keyframes,
                // parameters, filter, ...): the controls' own code looks
                // names up through this row, and its stopwatch calls
                // keyframes.show().
                property alias slider: spinner
                property alias stopwatch: keyframesButton

                Label {
                    text: modelData.label
                    Layout.minimumWidth: 100
                }

                Shotcut.SliderSpinner {
                    id: spinner

                    minimumValue: modelData.low
                    maximumValue: modelData.high
                    decimals: modelData.decimals
                    suffix: modelData.suffix
                    onValueChanged: updateSlider(index, value)
                }

                Shotcut.UndoButton {
                    onClicked: spinner.value = shown(modelData, modelData.fraction)
                }

                Shotcut.KeyframesButton {
                    id: keyframesButton

                    // As Shotcut's own filters: on, the value at the
                    // playhead becomes a keyframe there and any animation
                    // stays; off (after Shotcut's button has asked), the
                    // keyframes go and the value at the playhead stays.
                    onToggled: {
                        var property = modelData.property;
                        var position = getPosition();
                        var fraction = filter.get(property) === '' ? modelData.fraction
                                                                   : filter.getDouble(property, position);
                        if (checked) {
                            blockUpdate = true;
                            filter.clearSimpleAnimation(property);
                            blockUpdate = false;
                            filter.set(property, fraction, position);
                        } else {
                            blockUpdate = true;
                            filter.resetProperty(property);
                            blockUpdate = false;
                            filter.set(property, fraction);
                        }
                    }
                }
            }
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
